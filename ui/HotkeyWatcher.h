#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace dolvane {

class KeyWatch;

// The global hotkeys: F9 plays, F5 shows or hides the window, F2 stops a recording, Esc stops
// every play. Each press acts once, however long the key is held, whichever window has the
// focus; keys that the program's own plays type are not presses (KeyWatch).
//
// It is woken by the key watch's socket. A watch without one is asked every kPollIntervalMs by
// the timer `Timer1`.
//
// Receivers of playPressed, showHidePressed and stopRecordingPressed must queue their work and
// return: checkKeys() also runs inside a play, before each of its lines.
class HotkeyWatcher : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPollIntervalMs = 10;

    // `keys` may be null: then no hotkey works.
    HotkeyWatcher(KeyWatch* keys, QObject* parent);

    void start();
    void stop();

    // Takes the presses that are waiting and reports the hotkeys among them, in order.
    void checkKeys();

  signals:
    void playPressed();
    void showHidePressed();
    void stopRecordingPressed();
    void stopPlaysPressed();

  private:
    KeyWatch* m_keys;
    QTimer* m_timer = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace dolvane
