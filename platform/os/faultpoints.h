#pragma once
// Fault points of the file layer: every rename, delete and flush of a disk
// file passes one before it is made. Tests install a hook there to make the
// N-th of them fail, or to end the process at that moment, and so reach each
// step of a multi-file change; without a hook a point costs one test of a
// pointer.
#include <functional>
#include <string_view>

namespace platform::os {

enum class FaultPoint { Rename, Delete, Flush };

// The hook gets the kind and the path the call names (the old path of a
// rename); it returns false to make that call fail (ERROR_WRITE_FAULT) without
// touching the disk. An empty function removes the hook. Not to be changed
// while other threads use files.
using FaultHook = std::function<bool(FaultPoint point, std::string_view path)>;
void SetFaultHook(FaultHook hook);

// True when the call goes on; false (last error set) when the hook refuses it.
bool PassFaultPoint(FaultPoint point, std::string_view path);

}  // namespace platform::os
