#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "Desktop.h"
#include "Dialogs.h"
#include "ListBox.h"
#include "Player.h"
#include "QtEventPump.h"
#include "Recorder.h"
#include "ScriptFiles.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSocketNotifier;
class QTimer;

namespace dolvane {

// `frm3`, the working window: the script reader, the folder play, the hand editor, recording,
// the hotkeys F9, F5 and F2, the always-on-top switch and the live cursor readout. Its
// controls hold the program's state; each carries its design name as objectName.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // F9 ticks start no play while this many plays are under way (nested plays included).
    static constexpr int kMaxNestedPlays = 8;

    MainWindow(Desktop& desktop, Dialogs& dialogs, std::filesystem::path programFolder,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence, run once before the window is first shown: skin, pause label,
    // folder listing, the recorder (whose hook object goes in only when recording starts), and
    // the first script into `List1` or the warning that there is none.
    void load();
    // Shows the window; the first time at the centre of the screen.
    void showCentred();

    ScriptPlayer& player() { return m_player; }
    Recorder& recorder() { return *m_recorder; }

    // The handlers, named after their control and event.
    void Slider1_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    void Command8_Click();
    void mnurun_Click();
    void mnudel_Click();
    void mnurefresh_Click();
    void mnuread_Click();
    void mnudel2_Click();
    void mnusave_Click();
    void mnuclear_Click();
    void mnudel3_Click();
    void luzhiscript_Click();
    void tingzhi_Click();
    void Check1_Click();
    void Timer1_Timer();
    void Timer2_Timer();
    void dingshiqi_Timer();

    // Plays the lines of `List1` from the top; returns when the play is over.
    void run();
    void StopAndSaveRecording();

  signals:
    // The user closed the window: the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void buildMenus();
    void connectHandlers();
    void setTabOrderChain();
    QRect twips(int left, int top, int width, int height) const;
    template <typename W>
    W* make(const char* name, QWidget* parent, int left, int top, int width, int height);

    bool IsKeyDown(int key);
    void coordinateChanged(QLineEdit* box);
    void showListMenu(ListBox* list, QMenu* menu, const QPoint& point);
    void refreshPauseLabel();
    void reportLoad(const LoadResult& result, const std::filesystem::path& file);
    void reportRefresh(const RefreshResult& result);
    void reportSave(const SaveResult& result, const std::filesystem::path& file, bool strict);
    QString keyText() const;

    void syncRecording();
    void updateRecordingButtons();
    void recordingStopped();
    void startHookPump();
    void stopHookPump();
    void dispatchHooks();
    void watchHookSocket(int fd);

    Desktop& m_desktop;
    Dialogs& m_dialogs;
    std::filesystem::path m_programFolder;
    QtEventPump m_pump;
    ScriptPlayer m_player;
    std::unique_ptr<Recorder> m_recorder;
    bool m_loaded = false;
    bool m_shownOnce = false;
    int m_queuedPlays = 0;
    bool m_stopQueued = false;
    int m_textShown = 0;  // UTF-16 units of the recording already copied into `Text1`

    ListBox* List1 = nullptr;
    ListBox* List2 = nullptr;
    ListBox* List3 = nullptr;
    ListBox* List4 = nullptr;
    ListBox* Script = nullptr;
    std::unique_ptr<ListBoxLines> m_list1Lines;
    std::unique_ptr<ListBoxLines> m_list4Lines;
    std::unique_ptr<ListBoxLines> m_scriptLines;

    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* Command7 = nullptr;
    QPushButton* Command8 = nullptr;
    QPushButton* luzhiscript = nullptr;
    QPushButton* tingzhi = nullptr;
    QSlider* Slider1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLineEdit* MouseX = nullptr;
    QLineEdit* MouseY = nullptr;
    QPlainTextEdit* KeyText = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;

    QMenu* caidan = nullptr;
    QMenu* caidan1 = nullptr;
    QMenu* caidan2 = nullptr;

    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* dingshiqi = nullptr;
    QTimer* m_hookTimer = nullptr;
    QPointer<QSocketNotifier> m_hookNotifier;
};

}  // namespace dolvane
