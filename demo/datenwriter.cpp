#include "demo/datenwriter.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace demo {

namespace {

constexpr size_t kRing = 4096;
constexpr size_t kStart = kRing - 18;
constexpr size_t kMin = 3;
constexpr size_t kMax = 18;
constexpr int kChainDepth = 48;
constexpr size_t kHashSize = 1 << 15;

uint32_t Hash3(const uint8_t* p) {
    return ((uint32_t{p[0]} << 10) ^ (uint32_t{p[1]} << 5) ^ p[2]) & (kHashSize - 1);
}

}  // namespace

std::vector<uint8_t> LzssEncode(std::string_view text) {
    // The stream is encoded over a virtual input: 4078 blanks (the filled
    // ring) followed by the data, so that matches may start in the blanks.
    std::vector<uint8_t> in(kStart + text.size(), ' ');
    std::copy(text.begin(), text.end(), in.begin() + kStart);
    const size_t n = in.size();
    std::vector<int32_t> head(kHashSize, -1);
    std::vector<int32_t> prev(n, -1);
    auto insert = [&](size_t i) {
        if (i + kMin > n) return;
        const uint32_t h = Hash3(&in[i]);
        prev[i] = head[h];
        head[h] = static_cast<int32_t>(i);
    };
    for (size_t i = 0; i < kStart; ++i) insert(i);

    std::vector<uint8_t> out;
    out.reserve(text.size() / 2 + 16);
    size_t flagAt = 0;
    int bit = 8;
    auto item = [&](bool literal) {
        if (bit == 8) {
            flagAt = out.size();
            out.push_back(0);
            bit = 0;
        }
        if (literal) out[flagAt] |= static_cast<uint8_t>(1u << bit);
        ++bit;
    };
    size_t i = kStart;
    while (i < n) {
        size_t bestLen = 0;
        size_t bestPos = 0;
        if (i + kMin <= n) {
            int depth = kChainDepth;
            for (int32_t c = head[Hash3(&in[i])]; c >= 0 && depth-- > 0; c = prev[c]) {
                const size_t cand = static_cast<size_t>(c);
                // The ring still holds the candidate's bytes while it lies less
                // than a ring length behind (the copy reads before it writes).
                if (i - cand >= kRing - 1) break;
                size_t len = 0;
                const size_t limit = std::min(kMax, n - i);
                while (len < limit && in[cand + len] == in[i + len]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestPos = cand;
                    if (len == kMax) break;
                }
            }
        }
        if (bestLen >= kMin) {
            item(false);
            const size_t ringPos = bestPos % kRing;
            out.push_back(static_cast<uint8_t>(ringPos & 0xFF));
            out.push_back(static_cast<uint8_t>(((ringPos >> 4) & 0xF0) | (bestLen - kMin)));
            for (size_t k = 0; k < bestLen; ++k) insert(i + k);
            i += bestLen;
        } else {
            item(true);
            out.push_back(in[i]);
            insert(i);
            ++i;
        }
    }
    return out;
}

TContainer BuildContainer(const std::vector<TContainerFolder>& folders) {
    // The lists' offsets depend on their own lengths; the packed data go
    // behind all lists, so the lists are laid out twice: once to learn the
    // length with numbers of a fixed width, then with the true offsets.
    std::vector<std::vector<std::vector<uint8_t>>> packed;
    for (const auto& folder : folders) {
        auto& p = packed.emplace_back();
        for (const auto& file : folder.files) p.push_back(LzssEncode(file.content));
    }
    auto number = [](uint64_t v) {
        std::string s = std::to_string(v);
        return std::string(12 - std::min<size_t>(12, s.size()), '0') + s;
    };
    size_t listsLength = 0;
    for (const auto& folder : folders) {
        for (const auto& file : folder.files) listsLength += file.name.size() + 1 + 12 + 1;
        listsLength += 2 + 12 + 1;
    }
    TContainer c;
    uint64_t dataAt = listsLength;
    std::string lists;
    std::string blobs;
    for (size_t f = 0; f < folders.size(); ++f) {
        c.index += folders[f].name + "=" + std::to_string(lists.size()) + "\n";
        for (size_t k = 0; k < folders[f].files.size(); ++k) {
            lists += folders[f].files[k].name + "=" + number(dataAt) + "\n";
            blobs.append(packed[f][k].begin(), packed[f][k].end());
            dataAt += packed[f][k].size();
        }
        lists += "#=" + number(dataAt) + "\n";
    }
    c.data = lists + blobs;
    return c;
}

bool WriteContainer(const TContainer& container, const std::string& nativeFolder) {
    std::string folder = nativeFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::ofstream idx(folder + "DATEN.IDX", std::ios::binary);
    idx.write(container.index.data(), static_cast<std::streamsize>(container.index.size()));
    std::ofstream dat(folder + "DATEN.dat", std::ios::binary);
    dat.write(container.data.data(), static_cast<std::streamsize>(container.data.size()));
    return idx.good() && dat.good();
}

}  // namespace demo
