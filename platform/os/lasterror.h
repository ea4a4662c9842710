#pragma once
// The calling thread's last operating-system and socket error codes, in the
// numbering the engine records and shows (Windows error numbers). The file
// layer sets them at the failing call, right after errno was captured.
#include <cstdint>

namespace platform::os {

uint32_t GetLastError();
void SetLastError(uint32_t code);
uint32_t GetLastSocketError();
void SetLastSocketError(uint32_t code);

}  // namespace platform::os
