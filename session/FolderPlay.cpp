/*
 * Plays the scripts named in a list from one folder, in order, through one reused line list: load,
 * report a failed load, play what loaded, then pause; a stop seen before a file ends the whole
 * play.
 */
#include "FolderPlay.h"

#include "Player.h"
#include "ScriptFiles.h"

namespace dolvane {

void playScriptFolder(ScriptPlayer& player, LineList& names, LineList& list,
                      const std::filesystem::path& folder, const std::function<int()>& pauseTenths,
                      const FolderErrorHandler& onError,
                      const std::function<void(int index)>& onLoaded) {
    // The count is read anew each pass, so names added or removed during a play move where the
    // loop ends.
    for (int index = 0; index <= names.count() - 1; ++index) {
        if (player.stopRequested()) {
            return;
        }
        list.clear();
        const std::u16string name = names.item(index);
        const LoadResult loaded = loadScriptFile(folder / std::filesystem::path(name), list);
        if (!loaded.ok() && onError) {
            onError(name, loaded.reason);
        }
        if (loaded.ok()) {
            if (onLoaded) {
                onLoaded(index);
            }
            player.run(list, name);
        }
        const int tenths = pauseTenths ? pauseTenths() : 0;
        if (tenths > 0) {
            player.pause(tenths * 100);
        }
    }
}

}  // namespace dolvane
