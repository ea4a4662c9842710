// libFuzzer target for the SQL statement parser and the filter-expression
// parser.
#include <cstdint>
#include <cstdlib>

#include "sql_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!korund::fuzz::RunSqlCase(data, size)) std::abort();
    return 0;
}
