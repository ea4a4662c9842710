// libFuzzer target for the GIF and PCX readers on data in memory.
#include <cstdint>
#include <cstdlib>

#include "picture_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!html_fuzz::RunPictureCase(data, size)) std::abort();
    return 0;
}
