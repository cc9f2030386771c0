#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Input.h"
#include "Messages.h"

namespace dolvane {

class CompilingLineList;
class CursorReadout;
class Desktop;
class EventLoop;
class Hotkeys;
class InputCapture;
class KeyWatch;
class LineList;
class PlaySession;
class PlaySettings;
class PointerWatch;
class RecordingSession;
class Recorder;
class ScreenCapture;
class ScreenLines;
class ScriptPlayer;
class WindowTargets;
class SettingsStore;
class Timer;
class View;
class AttachedLines;
class AttachedView;

// The window's behaviour without a window: the script reader and the folder play, the hand
// editor and its file, recording, the hotkeys, the settings and the title. The program's main
// builds it on the desktop it opened; a front end (the Qt window, the native Windows window,
// the command line) attaches to it with its view and its lists, and forwards what the user
// does; it copies none of this.
class AppCore {
  public:
    struct Lists {
        LineList& reader;  // List1: the script F9 plays
        LineList& files;   // List4: the files of the script folder
        LineList& editor;  // Script: the hand editor
    };
    struct Parts {
        Desktop& desktop;
        InputCapture& capture;
        KeyWatch* keys;  // the desktop's key presses for the hotkeys; none work without it
        EventLoop& loop;
        SettingsStore* settings;  // where the settings are remembered; none: not remembered
        // Tells the cursor readout when the pointer moves; none: the readout polls.
        PointerWatch* pointer = nullptr;
    };

    AppCore(Parts parts, std::filesystem::path programFolder);
    ~AppCore();

    // A front end shows the core: `view` and `lists` are its own, which the core fills and
    // reads in place; `pauseTenths` is its pause slider, in tenths of a second (none: no
    // pause). Until one is attached, what the core tells goes nowhere and its lists are empty.
    void attach(View& view, Lists lists, std::function<int()> pauseTenths = {});
    // The front end goes: the core holds nothing of it afterwards, and tells it nothing more.
    void detach();

    std::filesystem::path scriptFolder() const;
    ScriptPlayer& player();
    // What the colour and picture waits of the plays look at; none: they are passed over.
    void setScreen(ScreenCapture* screen);
    // What the 窗口 lines find their windows with (see ScriptPlayer::setWindowTargets).
    void setWindowTargets(std::function<WindowTargets*()> source);
    Recorder& recorder();
    PlaySettings& settings() { return *m_settings; }
    Hotkeys& hotkeys() { return *m_hotkeys; }
    bool playing() const;
    // The plays, for a front end that names its own scripts (the command line).
    PlaySession& plays() { return *m_plays; }
    // Makes the core's recording one of the command line's: kept in `folder` until a save
    // takes it, of the input of `capture`, told in English.
    RecordingSession& consoleRecording(InputCapture& capture, const std::filesystem::path& folder);

    // The start-up sequence, once: lists the folder, loads its first script into the reader or
    // warns that there is none, and starts the hotkeys and the cursor readout.
    void load();

    // Script reader and folder. Plays start once the caller has returned, within the bound of
    // nested plays.
    void refreshScripts();
    // Loads the file of the file list's row `fileIndex` into the reader, the script F9 plays.
    void loadScript(int fileIndex);
    void playFolder();
    void playReader();
    void loadEditorFileIntoReader();
    void deleteReaderLine();
    void deleteFileListEntry();

    // Hand editor.
    void saveEditor();
    void saveEditorQuietly();
    void readEditorFile();
    void clearEditor();
    void addLeftClickLine();
    void addRightClickLine();
    void addMoveLine(std::u16string_view x, std::u16string_view y);
    // The text of the key box, its line breaks as CR LF.
    void addKeyLine(std::u16string_view text);
    void deleteEditorLine();
    // 加入等色: a 等色 line for the point of the X and Y boxes with the colour shown there now.
    void addColourWaitLine(std::u16string_view x, std::u16string_view y);
    // 加入等图…: asks the size, saves the area around the point of the X and Y boxes as a
    // picture in the script folder and adds a 找图 line for it.
    void addPictureWaitLine(std::u16string_view x, std::u16string_view y);
    // The user edited the line at `index` in place.
    void editEditorLine(int index, std::u16string_view text);
    // 上移 (-1) and 下移 (1): the selected line changes places with its neighbour and stays
    // selected.
    void moveEditorLine(int by);
    // 另存为…: asks a name and saves the editor's lines as a script of that name in the script
    // folder, where the file list shows it at once; a bad name is refused, and an existing
    // script is replaced only when the user says so.
    void saveEditorAs();
    // 取点: counts kPickSeconds down in the form, then puts the pointer's point into the X and
    // Y boxes. Asked again, it counts from the start.
    static constexpr int kPickSeconds = 3;
    void pickPoint();
    // A coordinate box changed; false (the user has been told) when the text is too long and
    // the box must go back to "0".
    bool acceptCoordinate(std::u16string_view text);

    // Recording: the window hides while it runs.
    void startRecording();
    void stopRecording();

    // Hotkeys, as the key watch reports them.
    void onPlayPressed();
    void onShowHidePressed();
    void onStopRecordingPressed();
    void onStopPlaysPressed();

    // "0秒", "2.5秒": the pause label for a slider value in tenths of a second.
    static std::u16string pauseText(int tenths);
    // The live cursor readout's text.
    std::u16string cursorText();

    // The user closes the window: false when an unsaved recording is to be kept and the window
    // with it. Otherwise everything stops; nothing stays pressed and no capture stays in.
    bool close();

    // Saves an unsaved recording to a file of its own, for a program that is made to exit.
    bool saveRecordingToRescueFile();

    // A first play began, or the last one ended (the program registers its plays with the
    // system while they run, so that a stop from outside reaches them).
    std::function<void(bool playing)> onPlayingChanged;
    // Asked with every stop check of a play, between its lines, where no event is dispatched:
    // the front end looks there for a stop asked from outside.
    std::function<void()> onStopCheck;

  private:
    void saveEditorFile(bool strict);
    void readEditorFileInto(LineList& list);
    void tell(const std::optional<messages::Message>& message);
    // A recording saved into the script folder is listed there at once.
    void listSavedScript(const std::filesystem::path& file);
    // Names the recordings in the script folder that nobody saved, each once.
    void tellUnsavedRecordings();
    void updateTitle();
    bool settleUnsavedRecording();
    void onPickTick();

    // What the front end attached now shows; the sessions hold these from the start.
    std::unique_ptr<AttachedView> m_view;
    std::unique_ptr<AttachedLines> m_reader;
    std::unique_ptr<AttachedLines> m_files;
    std::unique_ptr<AttachedLines> m_editor;
    std::function<int()> m_pauseTenths;
    struct Wiring {
        Desktop& desktop;
        InputCapture& capture;
        KeyWatch* keys;
        EventLoop& loop;
        View& view;
        SettingsStore* settings;
        PointerWatch* pointer;
    };
    Wiring m_parts;
    std::filesystem::path m_programFolder;
    // The reader's texts as the view holds them, compiled for the plays as they are loaded.
    std::unique_ptr<CompilingLineList> m_compiledReader;
    Lists m_lists;
    std::set<std::filesystem::path> m_toldUnsaved;
    std::unique_ptr<PlaySettings> m_settings;
    std::unique_ptr<PlaySession> m_plays;
    std::unique_ptr<RecordingSession> m_recording;
    std::unique_ptr<Hotkeys> m_hotkeys;
    std::unique_ptr<CursorReadout> m_cursorReadout;
    std::unique_ptr<ScreenLines> m_screenLines;
    std::unique_ptr<Timer> m_pickTimer;
    int m_pickSecondsLeft = 0;
    bool m_loaded = false;
};

}  // namespace dolvane
