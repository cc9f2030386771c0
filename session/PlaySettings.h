#pragma once

#include <functional>
#include <string>

#include "RecordingSettings.h"

namespace dolvane {

class SettingsStore;

// The settings of plays and recordings that the window remembers between runs: the recording
// mode and which moves it keeps, the play speed, the repeat count and the pause after each file
// of the folder play. Each change is stored at once.
class PlaySettings {
  public:
    // The repeat counts and speeds a front end offers; 0 repeats until the play is stopped.
    static constexpr int kRepeatChoices[] = {1, 2, 3, 5, 10, 100, 0};
    static constexpr double kSpeedChoices[] = {0.1, 0.25, 0.5, 1, 2, 4, 10, 100};
    // The pause slider's range, in tenths of a second.
    static constexpr int kMaxPauseTenths = 30;
    // The desktops a Linux window may play on: whichever the session offers, or one named.
    static constexpr const char* kBackendChoices[] = {"auto", "x11", "wayland"};

    // Reads what `store` holds; without a store nothing is remembered.
    explicit PlaySettings(SettingsStore* store = nullptr);

    RecordingSettings recording() const { return m_recording; }
    double speed() const { return m_speed; }
    int repeat() const { return m_repeat; }
    int pauseTenths() const { return m_pauseTenths; }
    // The desktop the window plays on from its next start: one of kBackendChoices.
    const std::string& backend() const { return m_backend; }

    void setRecordingMode(RecordingMode mode);
    // Recordings write points in the client area of the window clicked in (窗口坐标).
    void setWindowRelative(bool on);
    void setMoveMode(MoveMode moves);
    void setSpeed(double speed);
    void setRepeat(int times);
    // 0 to kMaxPauseTenths; a value outside is brought into that range.
    void setPauseTenths(int tenths);
    // A name outside kBackendChoices is "auto".
    void setBackend(const std::string& name);

    // Called after any change.
    std::function<void()> onChanged;

  private:
    void store();

    SettingsStore* m_store;
    RecordingSettings m_recording;
    double m_speed = 1;
    int m_repeat = 1;
    int m_pauseTenths = 0;
    std::string m_backend = "auto";
};

}  // namespace dolvane
