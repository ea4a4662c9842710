// Long-running crash rounds: a writer of a table with memos and three
// indexes is killed with SIGKILL at random moments, hundreds of times; after
// every kill a fresh process must find the table verified, its files fitting
// together and its rows exactly as before or after the change under way.
//
//   journal_crash_rounds [rounds = 250] [seed = 1] [folder = a new one in /tmp]
//
// Every third round runs with the operating-system flush on; every second
// opens the table exclusively. Prints each fault and a summary; the exit
// code is 1 when any round failed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/tests/crash_driver.h"

using namespace korund::crashtest;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 250;
    const uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1;
    std::string dir;
    bool own = false;
    if (argc > 3) {
        dir = argv[3];
    } else {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korund-crash-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return 2;
        dir = buf.data();
        own = true;
    }
    CrashRounds crash(dir);
    crash.Create();
    std::mt19937 rng(seed);
    int failed = 0;
    for (int r = 0; r < rounds; ++r) {
        const int64_t killAfter = static_cast<int64_t>(rng() % 60000);
        const bool flush = r % 3 == 2;
        const bool exclusive = r % 2 == 1;
        const std::string fault = crash.Round(rng(), killAfter, flush, exclusive);
        if (!fault.empty()) {
            ++failed;
            std::printf("round %d (killed after %lld us%s%s): %s\n", r, static_cast<long long>(killAfter),
                        flush ? ", OS flush" : "", exclusive ? ", exclusive" : "", fault.c_str());
        }
    }
    std::printf("%d rounds, %d failed; %d kills came in the middle of a commit (journal left), %d rounds got a "
                "change through, %zu rows at the end\n",
                rounds, failed, crash.JournalsLeft(), crash.Progressed(), crash.Current().size());
    if (own && failed == 0) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return failed == 0 ? 0 : 1;
}
