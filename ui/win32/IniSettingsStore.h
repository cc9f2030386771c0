#pragma once

#include <filesystem>

#include "SettingsStore.h"

namespace dolvane {

// The remembered settings as an INI file of their own, kept with the scripts (`Dolvane.ini`
// in the script home), so that a portable copy takes them along. Values are UTF-8 text.
class IniSettingsStore final : public SettingsStore {
  public:
    static constexpr char kFileName[] = "Dolvane.ini";

    explicit IniSettingsStore(std::filesystem::path file) : m_file(std::move(file)) {}

    std::optional<std::string> value(std::string_view key) const override;
    void setValue(std::string_view key, const std::string& value) override;

  private:
    std::filesystem::path m_file;
};

}  // namespace dolvane
