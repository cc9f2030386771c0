#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "AppCore.h"
#include "OwnerDataList.h"
#include "View.h"
#include "Win32Api.h"

namespace dolvane {

class Win32EventLoop;

// The main window `frm3` on user32 and comctl32: a view of the application core, which does
// everything the window does; the program's main built the core, and the window attaches to it.
// Controls sit at their places in twips, converted with the DPI of the monitor the window is
// on; each has the control ID of its design name (ControlIds.h).
class Win32MainWindow final : public View {
  public:
    // `loop`: the core's event loop, whose messages the window filters.
    Win32MainWindow(AppCore& core, Win32EventLoop& loop);
    ~Win32MainWindow() override;

    HWND handle() const { return m_window; }
    // The user closed the window and the core let it go.
    std::function<void()> onClosed;
    // A dialog is about to open with no window of ours to belong to (a message at start-up,
    // before the window shows): whatever stands in front must make way for it.
    std::function<void()> beforeStandAloneDialog;
    AppCore& core() { return *m_core; }
    // The start-up sequence, once, before the window is first shown.
    void load();
    // Shows the window, at the centre of its monitor the first time, the reader list focused.
    void showCentred();
    // Places every control and picks the fonts for `dpi` (WM_DPICHANGED, and the tests).
    void applyDpi(UINT dpi);
    UINT dpi() const { return m_dpi; }

    // The popup menus: `caidan`, `caidan1`, `caidan2`.
    HMENU readerMenu() const { return m_readerMenu; }
    HMENU editorMenu() const { return m_editorMenu; }
    HMENU fileMenu() const { return m_fileMenu; }
    // Does what a control or menu item with that ID does when clicked or chosen.
    void runCommand(int id);
    OwnerDataList& readerList() { return *m_readerLines; }
    OwnerDataList& fileList() { return *m_fileNames; }
    OwnerDataList& editorList() { return *m_editorLines; }

    // View.
    void showMessage(const messages::Message& message) override;
    Answer ask(std::u16string_view text, std::u16string_view title) override;
    std::optional<std::filesystem::path> askSaveFileName(
        const std::filesystem::path& folder) override;
    std::optional<std::u16string> askText(std::u16string_view text, std::u16string_view title,
                                          std::u16string_view initial) override;
    std::u16string title() const override;
    void setTitle(std::u16string_view title) override;
    void markPlayingRow(int row) override;
    void selectFileRow(int row) override;
    void setRunningText(std::u16string_view text) override;
    void setCursorText(std::u16string_view text) override;
    void setCountdownText(std::u16string_view text) override;
    void showPickedPoint(Point point) override;
    void appendRecordingText(std::u16string_view added) override;
    void clearRecordingText() override;
    void setElapsedText(std::u16string_view text) override;
    void enableRecordingButtons(bool start, bool stop) override;
    bool isShown() const override;
    void setShown(bool shown) override;
    void restore() override;
    bool isOwnWindowAt(Point point) const override;
    void desktopLost() override;

  private:
    // The owner of a dialog about to open: the window while it is shown, else none.
    HWND dialogOwner();
    void createControls();
    void createMenus();
    void syncSettingsMenu();
    void showListMenu(HMENU menu, HWND list, POINT at);
    void refreshPauseLabel();
    void coordinateChanged(int id);
    // A double-click on an editor line: a box over the row edits it; finishLineEdit hands
    // what it holds to the core (keep) and takes the box away.
    void editLineInPlace(int row);
    void finishLineEdit(bool keep);
    std::u16string controlText(int id) const;
    void setControlText(int id, std::u16string_view text);
    bool filterMessage(MSG& msg);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    Win32EventLoop& m_loop;
    HWND m_window = nullptr;
    UINT m_dpi = 96;
    HFONT m_font = nullptr;
    HMENU m_readerMenu = nullptr;
    HMENU m_editorMenu = nullptr;
    HMENU m_fileMenu = nullptr;
    HMENU m_settingsMenu = nullptr;
    std::unique_ptr<OwnerDataList> m_readerLines;
    std::unique_ptr<OwnerDataList> m_fileNames;
    std::unique_ptr<OwnerDataList> m_editorLines;
    AppCore* m_core = nullptr;
    HWND m_lineEditor = nullptr;
    int m_editedRow = -1;
    bool m_loaded = false;
    bool m_shownOnce = false;
};

}  // namespace dolvane
