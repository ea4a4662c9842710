// Deciphering field texts: the field cipher's DecryptString (text form,
// Twofish ECB, padding) beside the same work with nettle's Twofish (our text
// form decoder, nettle ECB, padding), on 10,000 enciphered texts of 0 to 200
// characters; and the bare block decryption of 1 MB beside nettle's.
#include <nettle/twofish.h>

#include <random>
#include <string>
#include <vector>

#include "app/core/twofish.h"
#include "bench/datapool/ratio.h"

namespace {

// Compares the application's own Twofish with nettle's at two levels, whole field texts and bare
// 16-byte blocks. CipherTexts() enciphers one reproducible set of texts, which both text runs
// decipher under this key. Each run prepares its key before its timing loop, so the key schedule
// stays out of the loop. main pairs each run with its peer for the closing ratios.
const std::string kKey = "Vd2#Feld$Schl%2004!x";

const std::vector<std::string>& CipherTexts() {
    static const std::vector<std::string> texts = [] {
        app::TTwofish t;
        t.SetKey(kKey);
        std::mt19937 random(1);
        std::vector<std::string> out;
        for (int i = 0; i < 10000; ++i) {
            std::string plain;
            // Lengths run from 1 to 200, so no text is empty; the characters cover the byte values
            // 32 to 255.
            const size_t n = 1 + random() % 200;
            for (size_t k = 0; k < n; ++k) plain += static_cast<char>(32 + random() % 224);
            out.push_back(t.EncryptString(plain));
        }
        return out;
    }();
    return texts;
}

void BM_TwofishDecryptStrings(benchmark::State& state) {
    app::TTwofish t;
    t.SetKey(kKey);
    for (auto _ : state)
        for (const std::string& c : CipherTexts()) benchmark::DoNotOptimize(t.DecryptString(c));
}

void BM_NettleDecryptStrings(benchmark::State& state) {
    uint8_t key[32] = {};
    // Nettle gets a full 32-byte key: the 20 characters of kKey followed by 12 zero bytes. A key
    // longer than 32 characters would overrun the array.
    std::copy(kKey.begin(), kKey.end(), key);
    twofish_ctx ctx;
    twofish_set_key(&ctx, 32, key);
    for (auto _ : state) {
        for (const std::string& c : CipherTexts()) {
            std::string data = app::TwofishDecodeText(c);
            // twofish_decrypt takes whole 16-byte blocks only, so a trailing partial block is cut
            // off: 35 bytes would become 32.
            data.resize(data.size() / 16 * 16);
            twofish_decrypt(&ctx, data.size(), reinterpret_cast<uint8_t*>(data.data()),
                            reinterpret_cast<const uint8_t*>(data.data()));
            // The last byte tells how many padding bytes to drop: 32 bytes ending in the value 12
            // leave 20. The cast keeps that byte from counting as negative where char is signed.
            data.resize(data.size() - static_cast<unsigned char>(data.back()));
            benchmark::DoNotOptimize(data);
        }
    }
}

constexpr size_t kBlockBytes = 1 << 20;

void BM_TwofishBlocks(benchmark::State& state) {
    app::TTwofishKey k;
    uint8_t key[32] = {};
    k.Schedule(key, 32);
    std::vector<uint8_t> data(kBlockBytes, 7);
    for (auto _ : state) {
        // Each pass deciphers the previous pass's output in place. The buffer size is a multiple
        // of 16, so the 65,536 calls end exactly at its end.
        for (size_t i = 0; i < data.size(); i += 16) k.DecryptBlock(&data[i], &data[i]);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(kBlockBytes) * state.iterations());
}

void BM_NettleBlocks(benchmark::State& state) {
    uint8_t key[32] = {};
    twofish_ctx ctx;
    twofish_set_key(&ctx, 32, key);
    std::vector<uint8_t> data(kBlockBytes, 7);
    for (auto _ : state) {
        twofish_decrypt(&ctx, data.size(), data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(kBlockBytes) * state.iterations());
}

BENCHMARK(BM_TwofishDecryptStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NettleDecryptStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwofishBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NettleBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_TwofishDecryptStrings", "BM_NettleDecryptStrings"}, {"BM_TwofishBlocks", "BM_NettleBlocks"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
