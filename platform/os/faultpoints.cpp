/*
 * Holds one process-wide hook and a flag telling whether it is set, so that PassFaultPoint can let
 * calls through without touching the hook when there is none.
 */
#include "platform/os/faultpoints.h"

#include <utility>

#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"

namespace platform::os {

namespace {
FaultHook& Hook() {
    static FaultHook hook;
    return hook;
}
bool hooked = false;
}  // namespace

void SetFaultHook(FaultHook hook) {
    hooked = static_cast<bool>(hook);
    Hook() = std::move(hook);
}

bool PassFaultPoint(FaultPoint point, std::string_view path) {
    if (!hooked || Hook()(point, path)) return true;
    SetLastError(ERROR_WRITE_FAULT);
    return false;
}

}  // namespace platform::os
