/*
 * Reads and writes the settings as keys of one section in an INI file through the wide Win32
 * profile calls. Each call converts keys and values between UTF-8 and UTF-16.
 */
#include "IniSettingsStore.h"

#include "Win32Api.h"

namespace dolvane {

namespace {

// Every key is stored in this one section.
constexpr wchar_t kSection[] = L"Dolvane";

std::wstring fromUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // The first call, given no buffer, returns the UTF-16 length needed, and the second fills a
    // string of exactly that length. toUtf8 below works the same way.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

}  // namespace

std::optional<std::string> IniSettingsStore::value(std::string_view key) const {
    // A value that is not there reads as the default, which no stored value can be.
    constexpr wchar_t kMissing[] = L"\x1F";
    // A stored value longer than 1023 characters comes back cut to fit this buffer.
    wchar_t buffer[1024];
    GetPrivateProfileStringW(kSection, fromUtf8(key).c_str(), kMissing, buffer,
                             static_cast<DWORD>(std::size(buffer)), m_file.c_str());
    // An absent key gets this default copied into the buffer, which is how a missing key is told
    // apart from one stored as empty.
    if (std::wstring_view(buffer) == kMissing) {
        return std::nullopt;
    }
    return toUtf8(buffer);
}

void IniSettingsStore::setValue(std::string_view key, const std::string& value) {
    WritePrivateProfileStringW(kSection, fromUtf8(key).c_str(), fromUtf8(value).c_str(),
                               m_file.c_str());
}

}  // namespace dolvane
