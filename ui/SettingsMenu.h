#pragma once

#include <QObject>

class QMenu;

namespace dolvane {

class PlaySettings;

// The submenu "设置" at the end of a popup menu, through which the user changes the remembered
// settings, so no control of the window moves. Its checks follow the settings.
class SettingsMenu : public QObject {
    Q_OBJECT
  public:
    SettingsMenu(PlaySettings& settings, QMenu* menu, QObject* parent);

  private:
    void sync();

    PlaySettings& m_settings;
    QMenu* m_menu = nullptr;
};

}  // namespace dolvane
