// libFuzzer target of the mask interpreter (built with -DSUITE_FUZZ=ON and
// clang; run by hand, its corpus is replayed by tests/fuzz_corpus_test.cpp):
//   build-fuzz/VEXO6/vexo6_mask_fuzz -max_len=4096 -dict=VEXO6/tests/fuzz/mask.dict corpus/
#include "fuzz/mask_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!vexo6_fuzz::RunMaskCase(data, size)) __builtin_trap();
    return 0;
}
