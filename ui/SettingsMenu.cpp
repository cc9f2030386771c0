#include "SettingsMenu.h"

#include <QActionGroup>
#include <QMenu>

#include "DesignNames.h"
#include "Form.h"
#include "PlaySettings.h"

namespace dolvane {

namespace {

QString speedText(double speed) {
    return QString::number(speed) + QString::fromUtf16(form::kSpeedUnit);
}

QString repeatText(int times) {
    return times == 0 ? QString::fromUtf16(form::kRepeatUntilStoppedText)
                      : QString::number(times) + QString::fromUtf16(form::kRepeatUnit);
}

}  // namespace

SettingsMenu::SettingsMenu(PlaySettings& settings, QMenu* menu, QObject* parent)
    : QObject(parent), m_settings(settings) {
    menu->addSeparator();
    m_menu = menu->addMenu(QString::fromUtf16(form::kSettingsTitle));
    m_menu->setObjectName(QString::fromLatin1(design::kSettingsMenu));

    QAction* precise = m_menu->addAction(QString::fromUtf16(form::kPreciseText));
    precise->setObjectName(QString::fromLatin1(design::kPreciseItem));
    precise->setCheckable(true);
    connect(precise, &QAction::toggled, this, [this](bool on) {
        m_settings.setRecordingMode(on ? RecordingMode::Precise : RecordingMode::Classic);
    });

    QAction* windowPoints = m_menu->addAction(QString::fromUtf16(form::kWindowPointsText));
    windowPoints->setObjectName(QString::fromLatin1(design::kWindowPointsItem));
    windowPoints->setCheckable(true);
    connect(windowPoints, &QAction::toggled, this,
            [this](bool on) { m_settings.setWindowRelative(on); });

    auto submenu = [this](const char* name, const QString& title) {
        QMenu* sub = m_menu->addMenu(title);
        sub->setObjectName(QString::fromLatin1(name));
        return sub;
    };
    auto choice = [this](QMenu* sub, QActionGroup* group, const std::string& objectName,
                         const QString& text, auto apply) {
        QAction* action = sub->addAction(text);
        action->setObjectName(QString::fromStdString(objectName));
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, apply);
    };

    QMenu* moves = submenu(design::kMovesMenu, QString::fromUtf16(form::kMovesTitle));
    auto* moveGroup = new QActionGroup(moves);
    for (const form::MoveChoice& move : form::kMoveChoices) {
        choice(moves, moveGroup, design::movesItem(moveModeName(move.mode)),
               QString::fromUtf16(move.text),
               [this, mode = move.mode] { m_settings.setMoveMode(mode); });
    }

    QMenu* speed = submenu(design::kSpeedMenu, QString::fromUtf16(form::kSpeedTitle));
    auto* speedGroup = new QActionGroup(speed);
    for (const double s : PlaySettings::kSpeedChoices) {
        choice(speed, speedGroup, design::speedItem(s), speedText(s),
               [this, s] { m_settings.setSpeed(s); });
    }

    QMenu* repeat = submenu(design::kRepeatMenu, QString::fromUtf16(form::kRepeatTitle));
    auto* repeatGroup = new QActionGroup(repeat);
    for (const int times : PlaySettings::kRepeatChoices) {
        choice(repeat, repeatGroup, design::repeatItem(times), repeatText(times),
               [this, times] { m_settings.setRepeat(times); });
    }
#ifndef _WIN32
    QMenu* backend = submenu(design::kBackendMenu, QString::fromUtf16(form::kBackendTitle));
    auto* backendGroup = new QActionGroup(backend);
    for (const form::BackendChoice& b : form::kBackendChoices) {
        choice(backend, backendGroup, design::backendItem(b.name), QString::fromUtf16(b.text),
               [this, name = b.name] { m_settings.setBackend(name); });
    }
#endif
    m_settings.onChanged = [this] { sync(); };
    sync();
}

void SettingsMenu::sync() {
    if (!m_menu) {
        return;
    }
    auto check = [this](const std::string& name, bool on) {
        if (auto* action = m_menu->findChild<QAction*>(QString::fromStdString(name))) {
            const QSignalBlocker quiet(action);
            action->setChecked(on);
        }
    };
    check(design::kPreciseItem, m_settings.recording().mode == RecordingMode::Precise);
    check(design::kWindowPointsItem, m_settings.recording().windowRelative);
    for (const form::MoveChoice& move : form::kMoveChoices) {
        check(design::movesItem(moveModeName(move.mode)),
              m_settings.recording().moves == move.mode);
    }
    for (const double s : PlaySettings::kSpeedChoices) {
        check(design::speedItem(s), s == m_settings.speed());
    }
    for (const int times : PlaySettings::kRepeatChoices) {
        check(design::repeatItem(times), times == m_settings.repeat());
    }
    for (const char* name : PlaySettings::kBackendChoices) {
        check(design::backendItem(name), name == m_settings.backend());
    }
}

}  // namespace dolvane
