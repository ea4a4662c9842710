// The registry store with 1,000, 10,000 and 100,000 keys (one value each,
// below "Software\Viele" as the hand-over keeps its handles): one read of
// an unchanged store, the first read of a store (its file parsed), and one
// write (the whole file written once, through to the disk). Beside each,
// QSettings with an INI file of the same groups and values, read and
// written as its users do (a fresh object per read; setValue and sync per
// write). After the table the cost per key at each size, and the growth
// from one size to the next (10 for near-linear cost).
#include <benchmark/benchmark.h>

#include <QSettings>
#include <QString>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/rtl/registry.h"

namespace {

using platform::rtl::SetRegistryFile;
using platform::rtl::TRegistryIniFile;
using platform::rtl::TRootKey;

const std::string& Folder() {
    static const std::string folder = [] {
        char dir[] = "/tmp/registry_bench_XXXXXX";
        const char* made = mkdtemp(dir);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

std::string Hex8(int v) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(v));
    return hex;
}

// A store file of n keys "Software\Viele\K<i>" with "Wert"=i, written in
// the store's own form; name tells copies apart.
std::string StoreFile(int n, const char* name) {
    const std::string path = Folder() + "/" + name + std::to_string(n) + ".reg";
    std::string text = "[Software]\r\n[Software\\\\Viele]\r\n";
    for (int i = 0; i < n; ++i)
        text += "[Software\\\\Viele\\\\K" + std::to_string(i) + "]\r\n\"Wert\"=dword:" + Hex8(i) + "\r\n";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The same keys as an INI file for QSettings.
QString IniFile(int n) {
    const std::string path = Folder() + "/qsettings" + std::to_string(n) + ".ini";
    std::string text;
    for (int i = 0; i < n; ++i) text += "[K" + std::to_string(i) + "]\nWert=" + std::to_string(i) + "\n";
    std::ofstream(path, std::ios::binary) << text;
    return QString::fromStdString(path);
}

void Check(benchmark::State& state, bool ok) {
    if (!ok) state.SkipWithError("wrong value");
}

void BM_RegistryRead(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SetRegistryFile(TRootKey::HKEY_CURRENT_USER, StoreFile(n, "read"));
    TRegistryIniFile ini("Software\\Viele");
    int i = 0;
    for (auto _ : state) {
        i = (i + 7919) % n;
        Check(state, ini.ReadInteger("K" + std::to_string(i), "Wert", -1) == i);
    }
}

void BM_RegistryFirstRead(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Two copies taken in turn: every read finds another file than the last.
    const std::string files[2] = {StoreFile(n, "first_a"), StoreFile(n, "first_b")};
    TRegistryIniFile ini("Software\\Viele");
    int i = 0;
    for (auto _ : state) {
        SetRegistryFile(TRootKey::HKEY_CURRENT_USER, files[i & 1]);
        i = (i + 7919) % n;
        Check(state, ini.ReadInteger("K" + std::to_string(i), "Wert", -1) == i);
    }
}

void BM_RegistryWrite(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SetRegistryFile(TRootKey::HKEY_CURRENT_USER, StoreFile(n, "write"));
    TRegistryIniFile ini("Software\\Viele");
    int i = 0, v = 0;
    for (auto _ : state) {
        i = (i + 7919) % n;
        ini.WriteInteger("K" + std::to_string(i), "Wert", ++v);
    }
    Check(state, ini.ReadInteger("K" + std::to_string(i), "Wert", -1) == v);
}

void BM_QSettingsRead(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QString file = IniFile(n);
    int i = 0;
    for (auto _ : state) {
        i = (i + 7919) % n;
        QSettings s(file, QSettings::IniFormat);
        Check(state, s.value(QString("K%1/Wert").arg(i), -1).toInt() == i);
    }
}

void BM_QSettingsWrite(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QString file = IniFile(n);
    int i = 0, v = 0;
    for (auto _ : state) {
        i = (i + 7919) % n;
        QSettings s(file, QSettings::IniFormat);
        s.setValue(QString("K%1/Wert").arg(i), ++v);
        s.sync();
    }
    QSettings s(file, QSettings::IniFormat);
    Check(state, s.value(QString("K%1/Wert").arg(i), -1).toInt() == v);
}

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    void Summary() const {
        const char* names[] = {"BM_RegistryRead", "BM_RegistryFirstRead", "BM_RegistryWrite", "BM_QSettingsRead",
                               "BM_QSettingsWrite"};
        std::printf("\n%-22s %14s %14s %14s %10s %10s\n", "ns per key", "1000", "10000", "100000", "x10k/1k",
                    "x100k/10k");
        for (const char* name : names) {
            const double t1 = Time(name, 1000), t2 = Time(name, 10000), t3 = Time(name, 100000);
            if (t1 <= 0 || t2 <= 0 || t3 <= 0) continue;
            std::printf("%-22s %14.2f %14.2f %14.2f %10.2f %10.2f\n", name + 3, t1 / 1000, t2 / 10000,
                        t3 / 100000, t2 / t1, t3 / t2);
        }
        std::printf("\nregistry / QSettings    %14s %14s %14s\n", "1000", "10000", "100000");
        for (const auto& [ours, peer] : {std::pair{"BM_RegistryFirstRead", "BM_QSettingsRead"},
                                         std::pair{"BM_RegistryRead", "BM_QSettingsRead"},
                                         std::pair{"BM_RegistryWrite", "BM_QSettingsWrite"}}) {
            std::printf("%-22s", (std::string(ours + 3) + "/" + (peer + 3)).c_str());
            for (int n : {1000, 10000, 100000}) {
                const double a = Time(ours, n), b = Time(peer, n);
                std::printf(" %14.3f", a > 0 && b > 0 ? a / b : 0.0);
            }
            std::printf("\n");
        }
    }

private:
    // Nanoseconds of one iteration.
    double Time(const std::string& name, int n) const {
        const auto it = times.find(name + "/" + std::to_string(n));
        return it == times.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> times;
};

}  // namespace

BENCHMARK(BM_RegistryRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryFirstRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QSettingsRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QSettingsWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove_all(Folder(), error);
    return 0;
}
