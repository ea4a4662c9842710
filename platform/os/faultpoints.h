#pragma once
// Fault points of the file layer: every write, cut, creation, flush, delete
// and rename of a disk file passes one before it is made. Tests install a
// hook there to make the N-th of them fail, or to end the process at that
// moment, and so reach each step of a multi-file change; without a hook a
// point costs one test of a flag. No hook is set in the programs.
#include <functional>
#include <string_view>

namespace platform::os {

enum class FaultPoint { Write, Resize, Create, Flush, Delete, Rename };

// The hook gets the kind and the path the call names (the old path of a
// rename; empty for writes and cuts through an open file); it returns false to make that call fail (ERROR_WRITE_FAULT) without
// touching the disk. An empty function removes the hook. Not to be changed
// while other threads use files.
using FaultHook = std::function<bool(FaultPoint point, std::string_view path)>;
void SetFaultHook(FaultHook hook);

// True when the call goes on; false (last error set) when the hook refuses it.
bool PassFaultPoint(FaultPoint point, std::string_view path);

}  // namespace platform::os
