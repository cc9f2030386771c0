#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dolvane {

// Where a front end keeps the settings remembered between runs (the Qt window: QSettings and
// the file it has always used). Values are text.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::string> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, const std::string& value) = 0;
    // Writes what was set to lasting storage.
    virtual void sync() {}
};

}  // namespace dolvane
