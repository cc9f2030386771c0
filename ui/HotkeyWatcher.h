#pragma once

#include <QObject>

class QTimer;

namespace dolvane {

class Desktop;

// Watches the global hotkeys: F9 plays, F5 shows or hides the window, F2 stops a recording.
// It polls the key state every 100 ms with its timer `Timer1`, whichever window has the focus,
// and reports one key a tick, F9 before F5 before F2.
//
// Qt delivers no tick of a timer while that timer's own slot runs, so a play or a dialog
// started from a tick would stop the polling until it ends: receivers must queue their work
// and return at once.
class HotkeyWatcher : public QObject {
    Q_OBJECT
  public:
    HotkeyWatcher(Desktop& desktop, QObject* parent);

    void start();
    void stop();

    // One poll of the keys; the timer calls it, tests call it directly.
    void onHotkeyTick();

  signals:
    void playPressed();
    void showHidePressed();
    void stopRecordingPressed();

  private:
    bool isKeyDown(int virtualKey);

    Desktop& m_desktop;
    QTimer* m_timer = nullptr;
};

}  // namespace dolvane
