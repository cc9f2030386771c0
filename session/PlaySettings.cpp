/*
 * Loads the play and recording settings from a SettingsStore once, in the constructor, and writes
 * every one of them back from each setter. A value read from the store and a value given to a
 * setter pass through the same bounds: the speed is clamped to the player's limits, the repeat
 * count is at least 0, the pause runs from 0 to kMaxPauseTenths, and the backend is one of
 * kBackendChoices. Stored text that fails to parse falls back to the member's default. Each setter
 * ends in store(), which rewrites all keys, syncs, and then calls onChanged, even when there is no
 * store.
 */
#include "PlaySettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "Player.h"
#include "SettingsStore.h"

namespace dolvane {

namespace {

constexpr const char* kPreciseKey = "recording/precise";
constexpr const char* kWindowPointsKey = "recording/windowRelative";
constexpr const char* kMovesKey = "recording/moves";
constexpr const char* kSpeedKey = "play/speed";
constexpr const char* kRepeatKey = "play/repeat";
constexpr const char* kPauseKey = "play/pause";
constexpr const char* kBackendKey = "play/backend";

// Matches exactly, case included, so "X11" becomes kBackendChoices[0].
std::string backendChoice(const std::string& name) {
    for (const char* choice : PlaySettings::kBackendChoices) {
        if (name == choice) {
            return name;
        }
    }
    return PlaySettings::kBackendChoices[0];
}

std::optional<double> parseDouble(const std::string& text) {
    // Settings files are written with '.' whatever the user's locale: no strtod here.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    // Reading stops at the first character that is not part of a number, so "2abc" reads as 2,
    // where parseInt would refuse it.
    if (!(in >> value) || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> parseInt(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "", "12 " and values outside int's range all give
    // nullopt.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Uses the classic locale so parseDouble reads it back, at the stream's default precision of six
// significant digits; 0.25 is written as "0.25".
std::string doubleText(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

}  // namespace

PlaySettings::PlaySettings(SettingsStore* store) : m_store(store) {
    if (!m_store) {
        return;
    }
    // Only the exact text "true" turns an option on; any other stored text, or no key at all,
    // leaves it off.
    m_recording.mode = m_store->value(kPreciseKey).value_or("false") == "true"
                           ? RecordingMode::Precise
                           : RecordingMode::Classic;
    m_recording.windowRelative = m_store->value(kWindowPointsKey).value_or("false") == "true";
    m_recording.moves =
        moveModeFromName(m_store->value(kMovesKey).value_or("all")).value_or(MoveMode::All);
    const double speed = parseDouble(m_store->value(kSpeedKey).value_or("1")).value_or(1.0);
    m_speed = std::clamp(speed, ScriptPlayer::kMinSpeed, ScriptPlayer::kMaxSpeed);
    // A stored negative count such as "-3" becomes 0.
    m_repeat = std::max(0, parseInt(m_store->value(kRepeatKey).value_or("1")).value_or(1));
    m_pauseTenths = std::clamp(parseInt(m_store->value(kPauseKey).value_or("0")).value_or(0), 0,
                               kMaxPauseTenths);
    // An empty default is not a choice, so a missing key gives kBackendChoices[0].
    m_backend = backendChoice(m_store->value(kBackendKey).value_or(""));
}

void PlaySettings::setRecordingMode(RecordingMode mode) {
    m_recording.mode = mode;
    store();
}

void PlaySettings::setWindowRelative(bool on) {
    m_recording.windowRelative = on;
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

void PlaySettings::setPauseTenths(int tenths) {
    m_pauseTenths = std::clamp(tenths, 0, kMaxPauseTenths);
    store();
}

void PlaySettings::setBackend(const std::string& name) {
    m_backend = backendChoice(name);
    store();
}

// Writes every key, not only the one that changed, so the first change also fills in any keys the
// store lacked.
void PlaySettings::store() {
    if (m_store) {
        m_store->setValue(kPreciseKey,
                          m_recording.mode == RecordingMode::Precise ? "true" : "false");
        m_store->setValue(kWindowPointsKey, m_recording.windowRelative ? "true" : "false");
        m_store->setValue(kMovesKey, moveModeName(m_recording.moves));
        m_store->setValue(kSpeedKey, doubleText(m_speed));
        m_store->setValue(kRepeatKey, std::to_string(m_repeat));
        m_store->setValue(kPauseKey, std::to_string(m_pauseTenths));
        m_store->setValue(kBackendKey, m_backend);
        m_store->sync();
    }
    if (onChanged) {
        onChanged();
    }
}

}  // namespace dolvane
