#!/usr/bin/env bash
# Builds the mask fuzz target with clang (libFuzzer + ASan + UBSan) over the
# engine's sources, linked against the platform libraries of a normal build
# (default: build/), so that only the engine is instrumented. Run:
#   VEXO6/tests/fuzz/build.sh [build-dir] && QT_QPA_PLATFORM=offscreen \
#     /tmp/vexo6_mask_fuzz -max_len=4096 -dict=VEXO6/tests/fuzz/mask.dict CORPUS VEXO6/tests/data/fuzz_corpus
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build}
out=${OUT:-/tmp/vexo6_mask_fuzz}
qt=$(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -fPIC \
  -I. -IVEXO6/tests VEXO6/*.cpp VEXO6/tests/fuzz/mask_fuzz.cpp platform/gfx/tests/lsan_suppressions.cpp \
  -L"$build/platform/win" -L"$build/platform/gfx" -L"$build/platform/os" -L"$build/platform/rtl" \
  -Wl,-rpath,"$PWD/$build/platform/win:$PWD/$build/platform/gfx:$PWD/$build/platform/os:$PWD/$build/platform/rtl" \
  -lplatform_win -lplatform_gfx -lplatform_os -lplatform_rtl $qt -o "$out"
echo "$out"
