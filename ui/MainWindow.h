#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>

#include "AppCore.h"
#include "Dialogs.h"
#include "Form.h"
#include "ListBox.h"
#include "Player.h"
#include "QtEventLoop.h"
#include "Recorder.h"
#include "View.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace dolvane {

class Desktop;
class Hotkeys;
class InputCapture;
class KeyWatch;
class PlaySettings;
class PointerWatch;
class SettingsMenu;

// `frm3`, the working window: the script reader, the folder play, the hand editor, recording,
// the always-on-top switch and the live cursor readout. This class is the form: it builds the
// controls that the form's description lists (ui/form/Form.h; each carries its design name as
// objectName), lays them out in twips and chains the tab order; what the window does is the
// application core's (AppCore), which the program's main built; the window attaches to it as
// its View, shows it in its controls and forwards to it what the user does.
class MainWindow : public QWidget, private View {
    Q_OBJECT
  public:
    // `loop`: the core's event loop, whose timers become the window's.
    MainWindow(AppCore& core, QtEventLoop& loop, Dialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence, run once before the window is first shown: skin, pause label,
    // folder listing, the recorder (whose hook object goes in only when recording starts), and
    // the first script into the reader or the warning that there is none.
    void load();
    // Shows the window; the first time at the centre of the screen.
    void showCentred();

    ScriptPlayer& player();
    Recorder& recorder();
    AppCore& core() { return *m_core; }
    Hotkeys& hotkeys();
    PlaySettings& playSettings();

    // As 刷新按键脚本 and the reader's 运行脚本 do; a play starts once the caller has returned.
    void refreshScripts();
    void playReader();

    void applyAlwaysOnTop();

  signals:
    // The user closed the window: the program ends.
    void closed();
    // The desktop went away under a recording: the program ends with a failure.
    void programEndsWithDesktop();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildMenus();
    void connectHandlers();
    void setTabOrderChain();
    QRect twips(int left, int top, int width, int height) const;
    QWidget* makeControl(const form::Control& control);
    template <typename W>
    W* control(const char* name) const;
    void runCommand(form::Command command);

    void coordinateChanged(QLineEdit* box);
    void showListMenu(ListBox* list, QMenu* menu, const QPoint& point);
    void refreshPauseLabel();
    std::u16string keyText() const;

    // View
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

    Dialogs& m_dialogs;
    AppCore* m_core;
    bool m_loaded = false;
    bool m_shownOnce = false;

    ListBox* m_readerList = nullptr;        // List1
    ListBox* m_readerRowNumbers = nullptr;  // List2
    ListBox* m_editorRowNumbers = nullptr;  // List3
    ListBox* m_fileList = nullptr;          // List4
    ListBox* m_editorList = nullptr;        // Script
    std::unique_ptr<ListBoxLines> m_readerLines;
    std::unique_ptr<ListBoxLines> m_fileNames;
    std::unique_ptr<ListBoxLines> m_editorLines;

    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_playFolderButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_leftClickButton = nullptr;
    QPushButton* m_addMoveButton = nullptr;
    QPushButton* m_rightClickButton = nullptr;
    QPushButton* m_addKeysButton = nullptr;
    QPushButton* m_recordButton = nullptr;
    QPushButton* m_stopRecordingButton = nullptr;
    QSlider* m_pauseSlider = nullptr;
    QGroupBox* m_coordinateFrame = nullptr;
    QLineEdit* m_xBox = nullptr;
    QLineEdit* m_yBox = nullptr;
    QPlainTextEdit* m_keyTextBox = nullptr;
    QPlainTextEdit* m_recordingText = nullptr;
    QCheckBox* m_onTopCheck = nullptr;
    QLabel* m_cursorLabel = nullptr;
    QLabel* m_pauseLabel = nullptr;
    QLabel* m_elapsedLabel = nullptr;
    QLabel* m_runningLabel = nullptr;
    QLabel* m_countdownLabel = nullptr;

    QMenu* m_readerMenu = nullptr;
    QMenu* m_editorMenu = nullptr;
    QMenu* m_fileMenu = nullptr;

    SettingsMenu* m_settingsMenu = nullptr;
};

}  // namespace dolvane
