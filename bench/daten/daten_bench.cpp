// Extracting one entry (512 KB of page text) from a 50 MB DATEN container:
// unpack_fopen + unpack_fread with the index read anew ("cold") and with the
// index kept ("warm"), beside libmspack's SZDD decoder on the same packed
// stream (file to file, as it works). Prints the ratio ours / libmspack.
#include <benchmark/benchmark.h>
#include <mspack.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "BROWSER/folders.h"
#include "BROWSER/unpack.h"
#include "demo/datenwriter.h"
#include "platform/os/tempdir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kEntry = 512 * 1024;
constexpr int kEntries = 100;

// Builds a container and an SZDD file in a scratch folder and removes the folder when destroyed.
// Each container entry and the SZDD file hold the same packed stream, so both decoders unpack
// identical input.
struct TFixture {
    fs::path dir;
    std::string entryText;
    std::string szdd;   // path of the SZDD copy of the stream
    std::string out;
    size_t packedTotal = 0;

    TFixture() {
        dir = fs::path(platform::os::GetTempDirectoryName()) / "daten_bench";
        fs::create_directories(dir / "cd" / "kap");
        const char* words[] = {"Gefahr ", "Baustelle ", "<p>Sicherheit</p>\r\n", "Absturz ", "Gerüst ", "12 ",
                               "<a href=\"s1.htm\">Leiter</a> ", "Schutzhelm "};
        // The fixed seed makes each run pack the same text. Words are picked from bits 16 to 18,
        // as the low bits of a linear congruential generator repeat after short periods.
        uint32_t r = 7;
        while (entryText.size() < kEntry) {
            r = r * 1103515245 + 12345;
            entryText += words[(r >> 16) % 8];
        }
        // The last word may run past kEntry; cutting here makes the length exact, which the check
        // in Extract relies on.
        entryText.resize(kEntry);
        const std::vector<uint8_t> packed = demo::LzssEncode(entryText);
        // Lists first (one folder, fixed-width numbers), then the same packed
        // stream for every entry.
        std::string lists;
        // The lists contain positions counted from the file's start, so their own length must be
        // known before they are written. With 12-digit numbers it is 100 * (9 + 12 + 1) + 15 =
        // 2215 bytes; a change to the line format must be made here too.
        const size_t listLen = static_cast<size_t>(kEntries) * (std::string("s000.htm=").size() + 12 + 1) + 2 + 12 + 1;
        // Pads to 12 digits: 2215 becomes 000000002215. The subtraction is unsigned, so a number
        // of more than 12 digits would make it wrap.
        auto num = [](size_t v) {
            std::string s = std::to_string(v);
            return std::string(12 - s.size(), '0') + s;
        };
        size_t at = listLen;
        for (int i = 0; i < kEntries; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "s%03d.htm", i);
            lists += std::string(name) + "=" + num(at) + "\n";
            at += packed.size();
        }
        lists += "#=" + num(at) + "\n";
        std::ofstream dat(dir / "cd" / "DATEN.dat", std::ios::binary);
        dat.write(lists.data(), static_cast<std::streamsize>(lists.size()));
        for (int i = 0; i < kEntries; ++i)
            dat.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
        std::ofstream idx(dir / "cd" / "DATEN.IDX", std::ios::binary);
        idx << "kap=0\n";
        packedTotal = at;
        std::string file("SZ \x88\xF0\x27\x33\xD1", 8);
        // The unpacked length, low byte first: 524288 is 0x80000 and gives the bytes 00 00 08 00.
        for (int i = 0; i < 4; ++i) file += static_cast<char>((kEntry >> (8 * i)) & 0xFF);
        file.append(packed.begin(), packed.end());
        szdd = (dir / "entry.sz_").string();
        out = (dir / "entry.out").string();
        std::ofstream(szdd, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
        browser::Folders().DataFolder = browser::CanonicalFolder((dir / "cd").string());
        browser::DataFolderCurrent();
    }
    ~TFixture() {
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TFixture& Fixture() {
    static TFixture f;
    return f;
}

std::map<std::string, double>& Times() {
    static std::map<std::string, double> t;
    return t;
}

void Extract(benchmark::State& state, bool cold) {
    Fixture();
    // The 16 spare bytes let an entry that unpacks too long show up as n != kEntry.
    std::string buffer(kEntry + 16, '\0');
    int i = 0;
    for (auto _ : state) {
        // The reset falls inside the timed loop, so its cost counts as part of a cold read.
        if (cold) browser::ResetUnpackState();
        char path[32];
        // 37 and 100 share no factor, so 100 iterations in a row visit each entry once: 0, 37, 74,
        // 11 and so on.
        std::snprintf(path, sizeof path, "kap\\s%03d.htm", (i++ * 37) % kEntries);
        browser::TUnpackFile file = browser::unpack_fopen(path);
        const size_t n = browser::unpack_fread(buffer.data(), 1, buffer.size(), file);
        if (n != kEntry) state.SkipWithError("short entry");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEntry));
}

void BM_Container_Cold(benchmark::State& state) { Extract(state, true); }
void BM_Container_Warm(benchmark::State& state) { Extract(state, false); }

void BM_Libmspack(benchmark::State& state) {
    TFixture& f = Fixture();
    msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
    for (auto _ : state) {
        if (d->decompress(d, f.szdd.data(), f.out.data()) != MSPACK_ERR_OK) state.SkipWithError("libmspack");
    }
    mspack_destroy_szdd_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEntry));
}

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // A later run with the same name overwrites the earlier one.
        for (const auto& r : runs) Times()[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// The three units must agree, because main divides the adjusted times as they are.
BENCHMARK(BM_Container_Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Container_Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libmspack)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Fixture();
    std::printf("container: %.1f MB\n", static_cast<double>(Fixture().packedTotal) / 1e6);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The lookup yields 0 for a benchmark that a command-line filter left out, and then no ratio
    // is printed.
    const double peer = Times()["BM_Libmspack"];
    if (peer > 0) {
        std::printf("ratio cold / libmspack: %.2f\n", Times()["BM_Container_Cold"] / peer);
        std::printf("ratio warm / libmspack: %.2f\n", Times()["BM_Container_Warm"] / peer);
    }
    benchmark::Shutdown();
    return 0;
}
