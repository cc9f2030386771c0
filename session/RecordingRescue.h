#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace dolvane {

// A recording whose desktop went away cannot be saved through the save dialog: it goes to a new
// file of its own in the folder the dialog opens on, named by the time of the loss
// (录制-20261213-150212.jb, or 录制-20261213-150212-2.jb when that name is taken), so the user
// finds it among the scripts and no file already there is touched.

// The name for the `attempt`-th try (1 first) at the local time `when`.
std::filesystem::path rescueFileName(std::time_t when, int attempt);

struct RescueResult {
    bool ok = false;
    std::filesystem::path file;  // the file written, or the one that failed
    std::string reason;          // why it failed
};

// Writes `bytes` (the recording in GBK, line ends included) to a new file named as above, all
// or nothing. Only plain file calls: this runs while the process is ending, when neither the
// desktop nor the text codec may be used any more.
RescueResult writeRescueFile(const std::filesystem::path& folder, const std::string& bytes);

// The one line for standard error, in UTF-8, that says the desktop is gone and where the
// recording went (or why it could not go there).
std::string rescueMessage(const RescueResult& result);

}  // namespace dolvane
