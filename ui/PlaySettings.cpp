#include "PlaySettings.h"

#include <QActionGroup>
#include <QMenu>
#include <QSettings>
#include <algorithm>
#include <cmath>

#include "Player.h"

namespace dolvane {

namespace {

constexpr const char* kPreciseKey = "recording/precise";
constexpr const char* kMovesKey = "recording/moves";
constexpr const char* kSpeedKey = "play/speed";
constexpr const char* kRepeatKey = "play/repeat";

QString speedText(double speed) {
    return QStringLiteral("%1 倍").arg(speed);
}

QString repeatText(int times) {
    return times == 0 ? QStringLiteral("直到停止") : QStringLiteral("%1 遍").arg(times);
}

}  // namespace

PlaySettings::PlaySettings(QObject* parent) : QObject(parent), m_store(new QSettings(this)) {
    m_recording.mode = m_store->value(kPreciseKey, false).toBool() ? RecordingMode::Precise
                                                                   : RecordingMode::Classic;
    m_recording.moves =
        moveModeFromName(m_store->value(kMovesKey, "all").toString().toStdString())
            .value_or(MoveMode::All);
    const double speed = m_store->value(kSpeedKey, 1.0).toDouble();
    m_speed = std::isfinite(speed) ? std::clamp(speed, ScriptPlayer::kMinSpeed,
                                                ScriptPlayer::kMaxSpeed)
                                   : 1.0;
    m_repeat = std::max(0, m_store->value(kRepeatKey, 1).toInt());
}

PlaySettings::~PlaySettings() = default;

void PlaySettings::setRecordingMode(RecordingMode mode) {
    m_recording.mode = mode;
    store();
}

void PlaySettings::setMoveMode(MoveMode moves) {
    m_recording.moves = moves;
    store();
}

void PlaySettings::setSpeed(double speed) {
    m_speed = std::clamp(speed, ScriptPlayer::kMinSpeed, ScriptPlayer::kMaxSpeed);
    store();
}

void PlaySettings::setRepeat(int times) {
    m_repeat = std::max(0, times);
    store();
}

void PlaySettings::store() {
    m_store->setValue(kPreciseKey, m_recording.mode == RecordingMode::Precise);
    m_store->setValue(kMovesKey, QString::fromLatin1(moveModeName(m_recording.moves)));
    m_store->setValue(kSpeedKey, m_speed);
    m_store->setValue(kRepeatKey, m_repeat);
    m_store->sync();
    syncMenu();
}

void PlaySettings::addMenuTo(QMenu* menu) {
    menu->addSeparator();
    m_menu = menu->addMenu(QStringLiteral("设置"));
    m_menu->setObjectName(QStringLiteral("mnusettings"));

    QAction* precise = m_menu->addAction(QStringLiteral("精确录制 (按下、松开、滚轮)"));
    precise->setObjectName(QStringLiteral("mnuprecise"));
    precise->setCheckable(true);
    connect(precise, &QAction::toggled, this, [this](bool on) {
        setRecordingMode(on ? RecordingMode::Precise : RecordingMode::Classic);
    });

    auto submenu = [this](const char* name, const QString& title) {
        QMenu* sub = m_menu->addMenu(title);
        sub->setObjectName(QString::fromLatin1(name));
        return sub;
    };
    auto choice = [this](QMenu* sub, QActionGroup* group, const QString& objectName,
                         const QString& text, auto apply) {
        QAction* action = sub->addAction(text);
        action->setObjectName(objectName);
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, apply);
    };

    QMenu* moves = submenu("mnumoves", QStringLiteral("录制移动"));
    auto* moveGroup = new QActionGroup(moves);
    const std::pair<MoveMode, QString> moveChoices[] = {
        {MoveMode::All, QStringLiteral("全部移动")},
        {MoveMode::Thin, QStringLiteral("稀疏 (15 毫秒或 8 像素)")},
        {MoveMode::Ends, QStringLiteral("只记终点")},
    };
    for (const auto& [mode, text] : moveChoices) {
        choice(moves, moveGroup, QStringLiteral("mnumoves_%1").arg(moveModeName(mode)), text,
               [this, mode = mode] { setMoveMode(mode); });
    }

    QMenu* speed = submenu("mnuspeed", QStringLiteral("回放速度"));
    auto* speedGroup = new QActionGroup(speed);
    for (const double s : kSpeedChoices) {
        choice(speed, speedGroup, QStringLiteral("mnuspeed_%1").arg(s), speedText(s),
               [this, s] { setSpeed(s); });
    }

    QMenu* repeat = submenu("mnurepeat", QStringLiteral("重复次数"));
    auto* repeatGroup = new QActionGroup(repeat);
    for (const int times : kRepeatChoices) {
        choice(repeat, repeatGroup, QStringLiteral("mnurepeat_%1").arg(times), repeatText(times),
               [this, times] { setRepeat(times); });
    }
    syncMenu();
}

void PlaySettings::syncMenu() {
    if (!m_menu) {
        return;
    }
    auto check = [this](const QString& name, bool on) {
        if (auto* action = m_menu->findChild<QAction*>(name)) {
            const QSignalBlocker quiet(action);
            action->setChecked(on);
        }
    };
    check(QStringLiteral("mnuprecise"), m_recording.mode == RecordingMode::Precise);
    for (const MoveMode mode : {MoveMode::All, MoveMode::Thin, MoveMode::Ends}) {
        check(QStringLiteral("mnumoves_%1").arg(moveModeName(mode)), m_recording.moves == mode);
    }
    for (const double s : kSpeedChoices) {
        check(QStringLiteral("mnuspeed_%1").arg(s), s == m_speed);
    }
    for (const int times : kRepeatChoices) {
        check(QStringLiteral("mnurepeat_%1").arg(times), times == m_repeat);
    }
}

}  // namespace dolvane
