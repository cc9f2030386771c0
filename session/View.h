#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Input.h"
#include "Messages.h"

namespace dolvane {

// What a window must do for the application core: show what the core says and ask what it
// asks. The window forwards what the user does to the core (AppCore) itself.
class View {
  public:
    enum class Answer { Yes, No, Cancel };

    virtual ~View() = default;

    // A modal message with one OK button; timers and hotkeys go on meanwhile.
    virtual void showMessage(const messages::Message& message) = 0;
    // A modal question with the buttons 是, 否 and 取消.
    virtual Answer ask(std::u16string_view text, std::u16string_view title) = 0;
    // The recording's save dialog, opened in `folder`; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> askSaveFileName(
        const std::filesystem::path& folder) = 0;
    // A line of text, `initial` filled in; nullopt when cancelled. A view without such a
    // dialog takes `initial` as the answer.
    virtual std::optional<std::u16string> askText(std::u16string_view text,
                                                  std::u16string_view title,
                                                  std::u16string_view initial) {
        (void)text;
        (void)title;
        return std::u16string(initial);
    }

    virtual std::u16string title() const = 0;
    virtual void setTitle(std::u16string_view title) = 0;
    // Marks the reader list's row being played; -1 when none is.
    virtual void markPlayingRow(int row) = 0;
    // Selects the file list's row of the file whose lines the reader list holds; -1 selects
    // none.
    virtual void selectFileRow(int row) = 0;
    // Says in the form that a play runs, and how to stop it; empty when none runs. The title
    // says so too, but a narrow window cuts it short.
    virtual void setRunningText(std::u16string_view text) = 0;
    // The live cursor readout: where the pointer is.
    virtual void setCursorText(std::u16string_view text) = 0;
    // 取点: its countdown in the form (empty: none runs), then the point taken, for the X and Y
    // boxes.
    virtual void setCountdownText(std::u16string_view text) { (void)text; }
    virtual void showPickedPoint(Point point) { (void)point; }

    // The recording: its text (the hidden text box) grew by `added`, or was emptied; the time
    // since the last event; which of the start and stop buttons can be pressed.
    virtual void appendRecordingText(std::u16string_view added) = 0;
    virtual void clearRecordingText() = 0;
    virtual void setElapsedText(std::u16string_view text) = 0;
    virtual void enableRecordingButtons(bool start, bool stop) = 0;

    virtual bool isShown() const = 0;
    virtual void setShown(bool shown) = 0;
    // Shows the window again, out of the task bar or minimized.
    virtual void restore() = 0;
    // Whether a point of the desktop lies on one of the program's own windows (its input is
    // not recorded).
    virtual bool isOwnWindowAt(Point point) const = 0;
    // The desktop went away under a recording, which was saved as well as it could be: the
    // program can do nothing more and ends with a failure.
    virtual void desktopLost() = 0;
};

}  // namespace dolvane
