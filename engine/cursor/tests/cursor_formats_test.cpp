// A table written through the cursor and read back from its files by a
// reader written from the file formats: every field type, NULL values, a
// memo and a binary BLOB, indexes in all four leaf forms, a text index,
// deletes that free slots, blocks and pages, an index deleted and another
// added. The reader must agree on every value, key (built here from the key
// forms) and page, slot and block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/tests/tabledefs.h"
#include "engine/storage/engine.h"
#include "engine/storage/tests/storage_test_util.h"
#include "formatreader.h"

using namespace korund;
namespace fr = korund::formatreader;

namespace {

using korund::tabletest::Field;
using korund::tabletest::Index;

// Fields, numbered from 1.
enum {
    fID = 1, fCODE, fDATE, fMEMO, fBOOL, fSMALL, fINT, fFLOAT, fBCD, fBYTES, fTIME, fSTAMP, fWORD, fLARGE, fVARB, fBIN
};

TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("DATUM", ftDate),
                  Field("MEMO", ftBlob, 0, fstMemo),      Field("AKTIV", ftBoolean), Field("KLEIN", ftSmallInt),
                  Field("ZAHL", ftInteger),               Field("WERT", ftFloat),    Field("BETRAG", ftBCD),
                  Field("ROH", ftBytes, 6),               Field("ZEIT", ftTime),     Field("STEMPEL", ftTimeStamp),
                  Field("WORT", ftWord),                  Field("GROSS", ftLargeInt),
                  Field("VARIABEL", ftVarBytes, 10),      Field("BILD", ftBlob, 0, fstBinary)};
    def.Primary = Index("", {fCODE}, /*unique=*/true, icNone);
    def.Secondaries = {Index("ByZahl", {fINT}, false, icDuplicate), Index("ByCode", {fCODE, fSMALL}, false, icTrailing),
                       Index("ByDatum", {fDATE, fWORD}, false, icFull), Index("ByWert", {fFLOAT}, false, icNone)};
    def.TextIndex.FieldNumbers[0] = fCODE;
    def.TextIndex.FieldNumbers[1] = fMEMO;
    return def;
}

using korund::testutil::ScratchDir;

// The values of one record as the bytes each field stores; the fields that
// are not there are NULL.
struct Values {
    std::map<int, fr::Bytes> Fields;  // without the null flag
    fr::Bytes Memo;
    fr::Bytes Binary;
};

template <class T>
fr::Bytes BytesOf(T v, size_t size) {
    fr::Bytes b(size, 0);
    std::memcpy(b.data(), &v, std::min(sizeof(T), size));
    return b;
}

Values MakeValues(int i, std::mt19937& rng, const TDataCursor& c) {
    Values v;
    auto put = [&](int f, fr::Bytes b) {
        b.resize(c.FieldDescriptor(f).PhysicalSize, 0);
        v.Fields[f] = b;
    };
    char code[16];
    std::snprintf(code, sizeof code, "K%06d", i);
    put(fCODE, fr::Bytes(code, code + std::strlen(code)));
    put(fDATE, BytesOf<int32_t>(730000 + static_cast<int32_t>(rng() % 3000), 4));
    put(fBOOL, BytesOf<int16_t>(static_cast<int16_t>(rng() % 2), 2));
    put(fSMALL, BytesOf<int16_t>(static_cast<int16_t>(rng() % 2000) - 1000, 2));
    put(fINT, BytesOf<int32_t>(static_cast<int32_t>(rng() % 100) - 50, 4));
    put(fFLOAT, BytesOf<double>((static_cast<double>(rng() % 100000) - 50000) / 8.0, 8));
    fr::Bytes bcd(34, 0);
    bcd[0] = 6;  // precision
    bcd[1] = 2;  // sign and places
    bcd[2] = static_cast<uint8_t>(0x12 + i % 7);
    put(fBCD, bcd);
    put(fBYTES, fr::Bytes{1, 2, 3, static_cast<uint8_t>(i), 0, 9});
    put(fTIME, BytesOf<int32_t>(static_cast<int32_t>(rng() % 86400000), 4));
    put(fSTAMP, BytesOf<double>(63000000000000.0 + static_cast<double>(rng() % 1000000), 8));
    put(fWORD, BytesOf<uint16_t>(static_cast<uint16_t>(rng() % 65536), 2));
    put(fLARGE, BytesOf<int64_t>(static_cast<int64_t>(rng()) * 1000003 - (1ll << 40), 8));
    put(fVARB, fr::Bytes{static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0, 7, 7, 7, 0, 0, 1});
    // Some fields without value (none of them in an index).
    if (i % 5 == 3)
        for (int f : {fBOOL, fBCD, fTIME}) v.Fields.erase(f);
    if (i % 7 == 1)
        for (int f : {fFLOAT, fSTAMP, fBYTES, fVARB}) v.Fields.erase(f);
    if (i % 4 == 0)
        for (size_t k = 0; k < 300 + static_cast<size_t>(i % 900); ++k) v.Binary.push_back(static_cast<uint8_t>(k * 7 + i));
    // Words of 20 letters and more apart by blanks (no stop word among them).
    const size_t memo = rng() % 3 == 0 ? 0 : 20 + rng() % 2000;
    for (size_t k = 0; k < memo; ++k)
        v.Memo.push_back(k % 83 == 82 ? ' ' : static_cast<uint8_t>('a' + (i + k / 83) % 26));
    return v;
}

TEST(CursorFormats, ATableWrittenThroughTheCursorReadsBackFromItsFormats) {
    ScratchDir dir;
    InitializeEngine();
    TDataSession& session = *GetEngineSession();
    session.SetPrivateDir(dir.Path());
    TDataDirectory* db = OpenDirectory(session, "DB", dir.Path());
    std::map<std::string, Values> model;  // by code
    {
        TDataCursor c(db);
        c.SetTableName("ALLES");
        c.SetExclusive(true);
        c.CreateTable(Definition());
        c.Open();
        std::mt19937 rng(5);
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int i = 0; i < 1200; ++i) {
            Values v = MakeValues(i, rng, c);
            c.InitRecord(rec.data());
            for (const auto& [f, bytes] : v.Fields) {
                if (f == fCODE) c.PutFieldString(f, rec.data(), std::string(bytes.begin(), bytes.end()).c_str());
                else c.PutField(f, rec.data(), bytes.data());
            }
            for (const auto& [field, content] : {std::pair{fMEMO, &v.Memo}, std::pair{fBIN, &v.Binary}}) {
                if (content->empty()) continue;
                int32_t size = 0;
                ASSERT_EQ(c.OpenBlob(field, rec.data(), size), 0);
                ASSERT_EQ(c.WriteBlob(field, rec.data(), static_cast<int32_t>(content->size()), content->data(), 0), 0);
            }
            c.AppendRecord(rec.data(), /*reposition=*/false);
            model[c.GetFieldString(fCODE, rec.data())] = v;
        }
        // Deletes that free slots, blob blocks and index pages.
        for (int i = 0; i < 1200; i += 2) {
            char code[16];
            std::snprintf(code, sizeof code, "K%06d", i);
            c.InitRecord(rec.data());
            c.PutFieldString(fCODE, rec.data(), code);
            ASSERT_TRUE(c.FindKey(rec.data(), 0, false)) << code;
            ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
            c.DeleteRecord(rec.data());
            model.erase(code);
        }
        // An index goes, another comes, and some records come into freed slots.
        c.DeleteIndex("ByWert");
        c.AddIndex(Index("ByGross", {fLARGE}, false, icFull));
        for (int i = 2000; i < 2100; ++i) {
            Values v = MakeValues(i, rng, c);
            c.InitRecord(rec.data());
            for (const auto& [f, bytes] : v.Fields) {
                if (f == fCODE) c.PutFieldString(f, rec.data(), std::string(bytes.begin(), bytes.end()).c_str());
                else c.PutField(f, rec.data(), bytes.data());
            }
            v.Memo.clear();
            v.Binary.clear();
            c.AppendRecord(rec.data(), false);
            model[c.GetFieldString(fCODE, rec.data())] = v;
        }
        c.Close();
    }

    // ---- Data file ----
    const fr::DataFile data = fr::ReadData(dir.Path() + "/ALLES.DAT");
    ASSERT_EQ(data.Fields.size(), 16u);
    const fr::Bytes blb = fr::ReadFile(dir.Path() + "/ALLES.BLB");
    std::map<std::string, int32_t> slotOf;
    std::set<int32_t> activeSlots;
    std::set<int32_t> blocksInUse;
    const int32_t blockSize = data.BlobBlockSize ? data.BlobBlockSize : 512;
    for (size_t s = 0; s < data.Slots.size(); ++s) {
        const fr::Bytes& slot = data.Slots[s];
        if (slot[0] != 0) continue;
        const fr::Field& code = data.Fields[fCODE - 1];
        const std::string key(reinterpret_cast<const char*>(&slot[code.NullOffset + 1]));
        ASSERT_TRUE(model.count(key)) << "slot " << s + 1 << " holds " << key;
        slotOf[key] = static_cast<int32_t>(s + 1);
        activeSlots.insert(static_cast<int32_t>(s + 1));
        EXPECT_EQ(fr::I32(slot, 1), static_cast<int32_t>(s + 1));
        const Values& v = model.at(key);
        for (int f = fCODE; f <= fVARB; ++f) {
            const fr::Field& fd = data.Fields[static_cast<size_t>(f - 1)];
            if (fd.Type == ftBlob) continue;
            const fr::Bytes stored(slot.begin() + fd.NullOffset + 1, slot.begin() + fd.NullOffset + 1 + fd.PhysicalSize);
            auto it = v.Fields.find(f);
            EXPECT_EQ(slot[fd.NullOffset], it == v.Fields.end() ? 0 : 1) << key << " field " << fd.Name;
            EXPECT_EQ(stored, it == v.Fields.end() ? fr::Bytes(fd.PhysicalSize, 0) : it->second)
                << key << " field " << fd.Name;
        }
        for (const auto& [field, content] : {std::pair{fMEMO, &v.Memo}, std::pair{fBIN, &v.Binary}}) {
            const fr::Field& fd = data.Fields[static_cast<size_t>(field - 1)];
            const int32_t first = fr::I32(slot, fd.NullOffset + 1);
            EXPECT_EQ(slot[fd.NullOffset], content->empty() ? 0 : 1) << key << " " << fd.Name;
            EXPECT_EQ(first == 0, content->empty()) << key << " " << fd.Name;
            if (content->empty()) continue;
            EXPECT_EQ(fr::ReadBlob(blb, blockSize, first, fr::I32(slot, fd.NullOffset + 5)), *content)
                << key << " " << fd.Name;
            // Every block of the chain belongs to this value alone.
            for (int32_t n = first; n != 0;) {
                EXPECT_TRUE(blocksInUse.insert(n).second) << "block " << n << " twice";
                n = fr::I32(blb, fixtures::kBlobHeaderSize + static_cast<size_t>(n - 1) * blockSize + 4);
            }
        }
    }
    // The freed slots form the free chain, each once.
    std::set<int32_t> freeSlots;
    for (int32_t n = data.FreeHead; n != 0; n = fr::I32(data.Slots.at(static_cast<size_t>(n - 1)), 1)) {
        ASSERT_TRUE(freeSlots.insert(n).second) << "free slot chain loops at " << n;
        EXPECT_EQ(data.Slots[static_cast<size_t>(n - 1)][0], 1) << "slot " << n;
    }
    EXPECT_EQ(freeSlots.size() + activeSlots.size(), data.Slots.size());
    // The blocks of deleted values form the free block chain: every block
    // is in one value or free.
    {
        const int32_t nextBlock = fr::I32(blb, 13);
        EXPECT_EQ(blb.size(), fixtures::kBlobHeaderSize + static_cast<size_t>(nextBlock - 1) * blockSize);
        std::set<int32_t> freeBlocks;
        for (int32_t n = fr::I32(blb, 9); n != 0;
             n = fr::I32(blb, fixtures::kBlobHeaderSize + static_cast<size_t>(n - 1) * blockSize + 4)) {
            ASSERT_TRUE(freeBlocks.insert(n).second) << "free block chain loops at " << n;
            EXPECT_EQ(blocksInUse.count(n), 0u) << "block " << n << " free and in use";
        }
        EXPECT_GT(freeBlocks.size(), 0u);
        EXPECT_EQ(static_cast<int32_t>(freeBlocks.size() + blocksInUse.size()), nextBlock - 1);
    }
    EXPECT_EQ(slotOf.size(), model.size());

    // ---- Index file ----
    const fr::IndexFile idx = fr::ReadIndexes(dir.Path() + "/ALLES.IDX");
    EXPECT_EQ(idx.RecordCount, static_cast<int32_t>(model.size()));
    EXPECT_EQ(idx.SecondaryCount, 4);
    std::set<int32_t> pages = idx.FreePages;
    for (const auto& [s, x] : idx.Slots) {
        for (int32_t p : x.Pages) EXPECT_TRUE(pages.insert(p).second) << x.Name << ": page " << p << " used twice";
        for (int32_t p : x.DataPages) EXPECT_TRUE(pages.insert(p).second) << x.Name << ": page " << p << " used twice";
        if (s == 32) {
            // The default parameters are stored with the text index: 22 stop
            // words, the first "A".
            ASSERT_GE(x.Data.size(), 9u);
            EXPECT_EQ(fr::I32(x.Data, 0), 22);
            EXPECT_EQ(fr::I32(x.Data, 4), 1);
            EXPECT_EQ(x.Data[8], 'A');
            // One key per distinct word of CODE and MEMO: the field number,
            // the word upper-cased (61 characters at most), the record id.
            std::vector<std::pair<fr::Bytes, int32_t>> expected;
            for (int32_t slotNo : activeSlots) {
                const fr::Bytes& slot = data.Slots[static_cast<size_t>(slotNo - 1)];
                const fr::Field& code = data.Fields[fCODE - 1];
                const std::string codeText(reinterpret_cast<const char*>(&slot[code.NullOffset + 1]));
                std::set<std::string> memoWords;
                const Values& v = model.at(codeText);
                std::string word;
                for (size_t k = 0; k <= v.Memo.size(); ++k) {
                    if (k == v.Memo.size() || v.Memo[k] == ' ') {
                        if (!word.empty()) memoWords.insert(word.substr(0, 61));
                        word.clear();
                    } else {
                        word += static_cast<char>(std::toupper(v.Memo[k]));
                    }
                }
                auto key = [&](int field, const std::string& w) {
                    fr::Bytes k(68, 0);
                    k[0] = 1;
                    k[2] = static_cast<uint8_t>(field);
                    std::memcpy(&k[3], w.data(), w.size());
                    const uint32_t id = static_cast<uint32_t>(fr::I32(slot, 5)) ^ 0x80000000u;
                    for (int b = 0; b < 4; ++b) k[64 + b] = static_cast<uint8_t>(id >> (24 - 8 * b));
                    return k;
                };
                expected.emplace_back(key(fCODE, codeText), slotNo);
                for (const std::string& w : memoWords) expected.emplace_back(key(fMEMO, w), slotNo);
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(x.Entries, expected);
            continue;
        }
        if (s == 31) {
            // One entry per slot: its status byte and record id.
            ASSERT_EQ(x.Entries.size(), data.Slots.size());
            for (const auto& [key, ref] : x.Entries) {
                const fr::Bytes& slot = data.Slots[static_cast<size_t>(ref - 1)];
                EXPECT_EQ(key[0], slot[0]);
                const uint32_t id = static_cast<uint32_t>(fr::I32(slot, 5)) ^ 0x80000000u;
                EXPECT_EQ(key[1], id >> 24);
                EXPECT_EQ(key[4], id & 0xFF);
            }
            continue;
        }
        // Every active record once, in ascending byte order of the keys.
        std::set<int32_t> refs;
        for (size_t i = 0; i < x.Entries.size(); ++i) {
            refs.insert(x.Entries[i].second);
            if (i > 0) {
                EXPECT_LT(x.Entries[i - 1].first, x.Entries[i].first) << x.Name << " entry " << i;
            }
        }
        EXPECT_EQ(x.Entries.size(), model.size()) << x.Name;
        EXPECT_EQ(refs, activeSlots) << x.Name;
        EXPECT_GT(x.Pages.size(), 1u) << x.Name;
    }
    // No page is lost: every page is in a tree or in a free chain.
    std::set<int32_t> all;
    for (int32_t p = 1; p < idx.NextPage; ++p) all.insert(p);
    EXPECT_EQ(pages, all);
    // The names as defined: the deleted index gone, the added one last.
    EXPECT_EQ(idx.Slots.at(1).Name, "ByZahl");
    EXPECT_EQ(idx.Slots.at(3).Name, "ByDatum");
    EXPECT_EQ(idx.Slots.at(4).Name, "ByGross");

    // The keys, built here from the key forms: per field a not-null byte
    // and the value (integers big-endian with the sign bit flipped, words
    // big-endian, strings as stored), then the record id for indexes that
    // are not unique.
    {
        auto bigEndian = [](fr::Bytes& key, const fr::Bytes& value, size_t width, bool flip) {
            for (size_t b = 0; b < width; ++b) key.push_back(value[width - 1 - b]);
            if (flip) key[key.size() - width] ^= 0x80;
        };
        const std::map<int, std::pair<std::vector<int>, bool>> definitions = {
            {0, {{fCODE}, true}},        {1, {{fINT}, false}},  {2, {{fCODE, fSMALL}, false}},
            {3, {{fDATE, fWORD}, false}}, {4, {{fLARGE}, false}}};
        for (const auto& [s, def] : definitions) {
            const fr::Index& x = idx.Slots.at(s);
            for (const auto& [key, ref] : x.Entries) {
                const fr::Bytes& slot = data.Slots[static_cast<size_t>(ref - 1)];
                fr::Bytes expected;
                for (int f : def.first) {
                    const fr::Field& fd = data.Fields[static_cast<size_t>(f - 1)];
                    const fr::Bytes value(slot.begin() + fd.NullOffset + 1,
                                          slot.begin() + fd.NullOffset + 1 + fd.PhysicalSize);
                    expected.push_back(1);
                    if (fd.Type == ftString) expected.insert(expected.end(), value.begin(), value.end());
                    else bigEndian(expected, value, fd.PhysicalSize, fd.Type != ftWord);
                }
                if (!def.second) bigEndian(expected, fr::Bytes(slot.begin() + 5, slot.begin() + 9), 4, true);
                EXPECT_EQ(key, expected) << x.Name << " record " << ref;
            }
        }
    }
    // And they are the engine's keys of the records.
    EXPECT_TRUE(idx.Slots.count(32));
    {
        TDataCursor c(db);
        c.SetTableName("ALLES");
        c.Open();
        for (const auto& [s, x] : idx.Slots) {
            if (s == 31 || s == 32) continue;
            c.SelectIndex(static_cast<uint8_t>(s));
            for (const auto& [key, ref] : x.Entries) {
                const fr::Bytes& slot = data.Slots[static_cast<size_t>(ref - 1)];
                EXPECT_EQ(c.BuildKey(slot.data()), key) << x.Name << " record " << ref;
            }
        }
    }
    CloseDirectory(session, db);
    ShutdownEngine();
}

}  // namespace
