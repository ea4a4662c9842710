/*
 * Keeps two independent error codes per thread, both 0 at first, so a failure on one thread never
 * overwrites another's.
 */
#include "platform/os/lasterror.h"

namespace platform::os {

namespace {
thread_local uint32_t lastError = 0;
thread_local uint32_t lastSocketError = 0;
}  // namespace

uint32_t GetLastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }
uint32_t GetLastSocketError() { return lastSocketError; }
void SetLastSocketError(uint32_t code) { lastSocketError = code; }

}  // namespace platform::os
