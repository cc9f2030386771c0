#include "DesktopBackend.h"
#include "UnavailableHookApi.h"
#include "X11Desktop.h"
#include "X11HookApi.h"

namespace dolvane {

DesktopBackend openDesktopBackend(std::string& error) {
    DesktopBackend backend;
    backend.desktop = X11Desktop::open(nullptr, error);
    if (!backend.desktop) {
        return backend;
    }
    std::string hookError;
    backend.hooks = X11HookApi::create(nullptr, hookError);
    if (!backend.hooks) {
        backend.hooks = std::make_unique<UnavailableHookApi>(hookError);
    }
    return backend;
}

}  // namespace dolvane
