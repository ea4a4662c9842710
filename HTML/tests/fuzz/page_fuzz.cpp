// libFuzzer target for the page parser and layout on the recording canvas.
#include <cstdint>
#include <cstdlib>

#include "page_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!html_fuzz::RunPageCase(data, size)) std::abort();
    return 0;
}
