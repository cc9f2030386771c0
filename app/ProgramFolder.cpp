#include "ProgramFolder.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <system_error>

namespace dolvane {

std::filesystem::path executableFolder() {
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path(ec);
    }
    return exe.parent_path();
#endif
}

ScriptHome locateScriptHome(std::string& problem) {
    const std::filesystem::path program = executableFolder();
    const ScriptHome home = chooseScriptHome(program, inspectScriptHome(program));
    const PrepareResult prepared = prepareScriptHome(home, installedDemoFolder(program));
    problem = prepared.ok ? std::string() : prepared.reason;
    return home;
}

}  // namespace dolvane
