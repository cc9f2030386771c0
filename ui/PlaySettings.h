#pragma once

#include <QObject>

#include "RecordingSettings.h"

class QMenu;
class QSettings;

namespace dolvane {

// The settings of plays and recordings that the window remembers between runs (QSettings):
// the recording mode and which moves it keeps, the play speed and the repeat count. The user
// changes them from a submenu of a popup menu, so no control of the window moves.
class PlaySettings : public QObject {
    Q_OBJECT
  public:
    // The repeat counts and speeds the menu offers; 0 repeats until the play is stopped.
    static constexpr int kRepeatChoices[] = {1, 2, 3, 5, 10, 100, 0};
    static constexpr double kSpeedChoices[] = {0.1, 0.25, 0.5, 1, 2, 4, 10, 100};

    explicit PlaySettings(QObject* parent);
    ~PlaySettings() override;

    RecordingSettings recording() const { return m_recording; }
    double speed() const { return m_speed; }
    int repeat() const { return m_repeat; }

    void setRecordingMode(RecordingMode mode);
    void setMoveMode(MoveMode moves);
    void setSpeed(double speed);
    void setRepeat(int times);

    // Adds the settings submenu "设置" at the end of `menu`, after its own entries.
    void addMenuTo(QMenu* menu);

  private:
    void store();
    void syncMenu();

    QSettings* m_store;
    RecordingSettings m_recording;
    double m_speed = 1;
    int m_repeat = 1;
    QMenu* m_menu = nullptr;
};

}  // namespace dolvane
