// libFuzzer target for the remote client's reply reader.
#include <cstdint>
#include <cstdlib>

#include "reply_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!korund::fuzz::RunReplyCase(data, size)) std::abort();
    return 0;
}
