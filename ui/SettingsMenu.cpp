#include "SettingsMenu.h"

#include <QActionGroup>
#include <QMenu>

#include "DesignNames.h"
#include "PlaySettings.h"

namespace dolvane {

namespace {

QString speedText(double speed) {
    return QStringLiteral("%1 倍").arg(speed);
}

QString repeatText(int times) {
    return times == 0 ? QStringLiteral("直到停止") : QStringLiteral("%1 遍").arg(times);
}

}  // namespace

SettingsMenu::SettingsMenu(PlaySettings& settings, QMenu* menu, QObject* parent)
    : QObject(parent), m_settings(settings) {
    menu->addSeparator();
    m_menu = menu->addMenu(QStringLiteral("设置"));
    m_menu->setObjectName(QString::fromLatin1(design::kSettingsMenu));

    QAction* precise = m_menu->addAction(QStringLiteral("精确录制 (按下、松开、滚轮)"));
    precise->setObjectName(QString::fromLatin1(design::kPreciseItem));
    precise->setCheckable(true);
    connect(precise, &QAction::toggled, this, [this](bool on) {
        m_settings.setRecordingMode(on ? RecordingMode::Precise : RecordingMode::Classic);
    });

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

    QMenu* moves = submenu(design::kMovesMenu, QStringLiteral("录制移动"));
    auto* moveGroup = new QActionGroup(moves);
    const std::pair<MoveMode, QString> moveChoices[] = {
        {MoveMode::All, QStringLiteral("全部移动")},
        {MoveMode::Thin, QStringLiteral("稀疏 (15 毫秒或 8 像素)")},
        {MoveMode::Ends, QStringLiteral("只记终点")},
    };
    for (const auto& [mode, text] : moveChoices) {
        choice(moves, moveGroup, design::movesItem(moveModeName(mode)), text,
               [this, mode = mode] { m_settings.setMoveMode(mode); });
    }

    QMenu* speed = submenu(design::kSpeedMenu, QStringLiteral("回放速度"));
    auto* speedGroup = new QActionGroup(speed);
    for (const double s : PlaySettings::kSpeedChoices) {
        choice(speed, speedGroup, design::speedItem(s), speedText(s),
               [this, s] { m_settings.setSpeed(s); });
    }

    QMenu* repeat = submenu(design::kRepeatMenu, QStringLiteral("重复次数"));
    auto* repeatGroup = new QActionGroup(repeat);
    for (const int times : PlaySettings::kRepeatChoices) {
        choice(repeat, repeatGroup, design::repeatItem(times), repeatText(times),
               [this, times] { m_settings.setRepeat(times); });
    }
#ifndef _WIN32
    // The desktop is opened once, at the start: a change applies from the next one.
    QMenu* backend = submenu(design::kBackendMenu, QStringLiteral("回放桌面 (下次启动生效)"));
    auto* backendGroup = new QActionGroup(backend);
    const std::pair<const char*, QString> backendChoices[] = {
        {"auto", QStringLiteral("自动 (wlroots 的 Wayland，否则 X11)")},
        {"x11", QStringLiteral("X11 (含 Xwayland)")},
        {"wayland", QStringLiteral("Wayland (wlroots)")},
    };
    for (const auto& [name, text] : backendChoices) {
        choice(backend, backendGroup, design::backendItem(name), text,
               [this, name = name] { m_settings.setBackend(name); });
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
    for (const MoveMode mode : {MoveMode::All, MoveMode::Thin, MoveMode::Ends}) {
        check(design::movesItem(moveModeName(mode)), m_settings.recording().moves == mode);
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
