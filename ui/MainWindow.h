#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>

#include "Dialogs.h"
#include "ListBox.h"
#include "Player.h"
#include "Recorder.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace dolvane {

class Desktop;
class HotkeyWatcher;
class KeyWatch;
class PlayController;
class PlaySettings;
class RecordingController;

// `frm3`, the working window: the script reader, the folder play, the hand editor, recording,
// the always-on-top switch and the live cursor readout. This class is the form: it builds the
// controls (each carries its design name as objectName, see DesignNames.h), lays them out in
// twips, chains the tab order, and handles the editor and the file buttons. Plays, recording and
// the hotkeys each live in a controller of their own.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // `keys`: the desktop's key presses for the hotkeys; none work without it.
    MainWindow(Desktop& desktop, Dialogs& dialogs, std::filesystem::path programFolder,
               KeyWatch* keys = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence, run once before the window is first shown: skin, pause label,
    // folder listing, the recorder (whose hook object goes in only when recording starts), and
    // the first script into the reader or the warning that there is none.
    void load();
    // Shows the window; the first time at the centre of the screen.
    void showCentred();

    ScriptPlayer& player();
    Recorder& recorder();
    HotkeyWatcher& hotkeys() { return *m_hotkeys; }
    PlaySettings& playSettings() { return *m_playSettings; }

    // Script reader and folder. Plays start once the caller has returned, within the bound
    // of nested plays.
    void refreshScripts();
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
    void addMoveLine();
    void addKeyLine();
    void deleteEditorLine();

    void startRecording();
    void stopRecording();

    void onPauseSliderClicked();
    void applyAlwaysOnTop();
    void onCursorTick();

  signals:
    // The user closed the window: the program ends.
    void closed();
    // The desktop went away under a recording: the program ends with a failure.
    void desktopLost();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildMenus();
    void connectHandlers();
    void setTabOrderChain();
    QRect twips(int left, int top, int width, int height) const;
    template <typename W>
    W* make(const char* name, QWidget* parent, int left, int top, int width, int height);

    void onShowHidePressed();
    void updateTitle();
    // Asks whether an unsaved recording is to be saved; false when the window is to stay.
    bool settleUnsavedRecording();
    bool isOwnWindowAt(float x, float y) const;
    void onStopRecordingPressed();
    void coordinateChanged(QLineEdit* box);
    void showListMenu(ListBox* list, QMenu* menu, const QPoint& point);
    void refreshPauseLabel();
    QString keyText() const;
    std::filesystem::path scriptFolder() const;

    Desktop& m_desktop;
    Dialogs& m_dialogs;
    std::filesystem::path m_programFolder;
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

    QMenu* m_readerMenu = nullptr;
    QMenu* m_editorMenu = nullptr;
    QMenu* m_fileMenu = nullptr;

    QTimer* m_cursorTimer = nullptr;

    HotkeyWatcher* m_hotkeys = nullptr;
    PlayController* m_plays = nullptr;
    RecordingController* m_recording = nullptr;
    PlaySettings* m_playSettings = nullptr;
};

}  // namespace dolvane
