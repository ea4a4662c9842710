/*
 * Compares, orders and case-maps CP1252 text, by bytes for language id 0 and through ICU for other
 * locales. The free functions fetch a collation from a process-wide registry and pass the text to
 * it; collations made there are never destroyed, while the ICU collators behind them are held per
 * thread. Character maps list the 256 characters in collation order, and TLanguageStringList
 * searches its items with the same comparison. A fixed table of names and ids serves the locale
 * name lookups, and a row's position decides whether it offers a second collation.
 */
#include "engine/storage/locales.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/rtl/cp1252.h"

namespace korund {

// While this is null, GetLanguageCharMap still works but sorts the characters anew on each call.
TLanguageCharMapsList* LanguageCharMaps = nullptr;

namespace {

using platform::rtl::Cp1252ToUnicode;
using platform::rtl::LowerCp1252;
using platform::rtl::UpperCp1252;

// The characters before the first zero byte.
std::string_view UpToZero(std::string_view s) {
    // As in a C string, bytes behind the first zero have no influence on a comparison or a key.
    size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

// The standard library promises only the sign of a string comparison; this brings it to -1, 0 or
// 1.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// ---- Language id 0: bytes and the fixed CP1252 case tables ----

class TByteCollation final : public TLocaleCollation {
public:
    // The first differing byte decides, taken as unsigned so that accented characters from 80 hex
    // up follow the ASCII letters. If one text is the start of the other, the shorter comes first:
    // "ab" is before "abc".
    int Compare(std::string_view a, std::string_view b, bool caseInsensitive) const override {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            unsigned char ca = static_cast<unsigned char>(a[i]);
            unsigned char cb = static_cast<unsigned char>(b[i]);
            if (caseInsensitive) {
                ca = UpperCp1252(ca);
                cb = UpperCp1252(cb);
            }
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        if (a.size() == b.size()) return 0;
        return a.size() < b.size() ? -1 : 1;
    }
    // The text, upper-cased if case is ignored, is its own key: comparing two keys as unsigned
    // bytes gives what Compare gives for the texts.
    std::string SortKey(std::string_view text, bool caseInsensitive) const override {
        std::string key(text);
        if (caseInsensitive)
            for (char& c : key) c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
        return key;
    }
    unsigned char Upper(unsigned char c) const override { return UpperCp1252(c); }
    unsigned char Lower(unsigned char c) const override { return LowerCp1252(c); }
};

// ---- Other locales: ICU ----

// CP1252 to UTF-16 (every CP1252 character is in the basic plane).
struct TUtf16Table {
    char16_t map[256];
    TUtf16Table() {
        for (int c = 0; c < 256; ++c) map[c] = static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(c)));
    }
};
const TUtf16Table& Utf16Table() {
    // Filled on the first call. The initialisation of a local static is thread-safe, and
    // afterwards the table is only read, so no lock is needed.
    static const TUtf16Table table;
    return table;
}

// Simple (one to one) Unicode case mapping, kept where the result has no
// CP1252 character.
struct TIcuCaseTables {
    // One pair of tables serves all the ICU locales, since u_toupper and u_tolower take no locale.
    unsigned char upper[256];
    unsigned char lower[256];
    TIcuCaseTables() {
        for (int c = 0; c < 256; ++c) {
            char32_t u = Cp1252ToUnicode(static_cast<unsigned char>(c));
            bool ok = false;
            unsigned char up = platform::rtl::UnicodeToCp1252(static_cast<char32_t>(u_toupper(static_cast<UChar32>(u))), &ok);
            // Keeps the mapping one byte to one byte. The capital of FF lies at 9F and is used,
            // but the capital of the micro sign B5 is a Greek letter outside CP1252, so B5 stays
            // as it is.
            upper[c] = ok ? up : static_cast<unsigned char>(c);
            unsigned char lo = platform::rtl::UnicodeToCp1252(static_cast<char32_t>(u_tolower(static_cast<UChar32>(u))), &ok);
            lower[c] = ok ? lo : static_cast<unsigned char>(c);
        }
    }
};
const TIcuCaseTables& IcuCaseTables() {
    static const TIcuCaseTables tables;
    return tables;
}

// The ICU locale name of a language id and sort id ("" when unknown).
std::string IcuLocaleName(uint16_t languageId, uint16_t sortId) {
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = uloc_getLocaleForLCID(languageId, buffer, sizeof buffer, &status);
    // A length that fills the whole buffer means that the name was cut or left without its
    // terminator, so it counts as unknown too.
    if (U_FAILURE(status) || n <= 0 || n >= static_cast<int32_t>(sizeof buffer)) return {};
    std::string name(buffer, static_cast<size_t>(n));
    if (sortId == SORT_GERMAN_PHONE_BOOK && PrimaryLangId(languageId) == LANG_GERMAN) {
        // Keywords already in the name are dropped, so that the phone book order is the only
        // collation asked for: de_DE becomes de_DE@collation=phonebook.
        size_t at = name.find('@');
        if (at != std::string::npos) name.resize(at);
        name += "@collation=phonebook";
    }
    return name;
}

// Holds just the locale name, which never changes after construction; the collators are made on
// demand in ThreadCollator. One object can therefore be used by several threads at once.
class TIcuCollation final : public TLocaleCollation {
public:
    explicit TIcuCollation(std::string localeName) : localeName_(std::move(localeName)) {}

    int Compare(std::string_view a, std::string_view b, bool caseInsensitive) const override {
        const icu::Collator& collator = ThreadCollator(caseInsensitive);
        const char16_t* map = Utf16Table().map;
        // Texts of up to 256 characters are converted on the stack; only longer ones allocate,
        // through la and lb.
        char16_t sa[256];
        char16_t sb[256];
        std::u16string la;
        std::u16string lb;
        const char16_t* pa = Convert(a, map, sa, la);
        const char16_t* pb = Convert(b, map, sb, lb);
        UErrorCode status = U_ZERO_ERROR;
        // The converted texts have no terminator, so the lengths are passed. They equal the byte
        // counts, because each CP1252 byte becomes exactly one UTF-16 unit.
        UCollationResult r = collator.compare(pa, static_cast<int32_t>(a.size()), pb, static_cast<int32_t>(b.size()), status);
        // If ICU fails, the byte order still gives a definite answer.
        if (U_FAILURE(status)) return Sign(a.compare(b));
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }
    std::string SortKey(std::string_view text, bool caseInsensitive) const override {
        const icu::Collator& collator = ThreadCollator(caseInsensitive);
        char16_t small[256];
        std::u16string large;
        const char16_t* p = Convert(text, Utf16Table().map, small, large);
        const int32_t length = static_cast<int32_t>(text.size());
        // The key ends in a zero byte, its only one: left off, the keys
        // compare as the texts do, a shorter key first.
        std::string key(64, '\0');
        int32_t n = collator.getSortKey(p, length, reinterpret_cast<uint8_t*>(key.data()),
                                        static_cast<int32_t>(key.size()));
        // getSortKey returns the length it needs even when the buffer is too small. If it needs 70
        // bytes, the first call returns 70, the buffer grows to that and the second call writes
        // the whole key.
        if (n > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<size_t>(n));
            n = collator.getSortKey(p, length, reinterpret_cast<uint8_t*>(key.data()), n);
        }
        // Takes off the terminator, so a length of 70 leaves 69 key bytes. A length of 0 reports a
        // failure and leaves an empty key.
        key.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
        return key;
    }
    unsigned char Upper(unsigned char c) const override { return IcuCaseTables().upper[c]; }
    unsigned char Lower(unsigned char c) const override { return IcuCaseTables().lower[c]; }

private:
    // Returns a pointer into small, or into large for a text of more than 256 characters, so both
    // must outlive its use.
    static const char16_t* Convert(std::string_view s, const char16_t* map, char16_t* small, std::u16string& large) {
        char16_t* out = small;
        if (s.size() > 256) {
            large.resize(s.size());
            out = large.data();
        }
        for (size_t i = 0; i < s.size(); ++i) out[i] = map[static_cast<unsigned char>(s[i])];
        return out;
    }

    // Collators are kept per thread, so that no two threads share one.
    const icu::Collator& ThreadCollator(bool caseInsensitive) const {
        // Slots are found by the address of their collation. This is sound only while no
        // TIcuCollation is destroyed, since a new one at the same address would pick up the old
        // one's collator; the registry keeps them all until the process ends.
        struct Slot {
            const TIcuCollation* owner;
            bool caseInsensitive;
            std::unique_ptr<icu::Collator> collator;
        };
        thread_local std::vector<Slot> slots;
        for (const Slot& s : slots)
            if (s.owner == this && s.caseInsensitive == caseInsensitive) return *s.collator;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(localeName_.c_str()), status));
        if (U_FAILURE(status) || !c) {
            // An unknown or unusable locale falls back to ICU's root order. The status has to be
            // cleared first, because ICU functions do nothing when entered with a failed one.
            status = U_ZERO_ERROR;
            c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        // Accents (secondary differences) never count; case counts through
        // the case level unless it is to be ignored. Punctuation and symbols
        // stay significant (non-ignorable), as with a string sort.
        c->setStrength(icu::Collator::PRIMARY);
        status = U_ZERO_ERROR;
        // At primary strength "e" and "é" compare as equal. The case level adds the one
        // distinction wanted, so "a" and "A" differ when it is on and are equal when it is off.
        c->setAttribute(UCOL_CASE_LEVEL, caseInsensitive ? UCOL_OFF : UCOL_ON, status);
        status = U_ZERO_ERROR;
        c->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
        slots.push_back({this, caseInsensitive, std::move(c)});
        // The collator lives on the heap behind the slot's pointer, so the reference stays valid
        // when the vector grows and moves its slots.
        return *slots.back().collator;
    }

    std::string localeName_;
};

// Makes each collation on first request and keeps it. The returned references are used after the
// lock is released, which works because an entry is never removed or replaced and the map holds
// pointers to the objects.
class TCollationRegistry {
public:
    const TLocaleCollation& Get(uint16_t languageId, uint16_t sortId) {
        // The byte collation has no state, so it is handed out without taking the lock.
        if (languageId == 0) return bytes_;
        // Sort ids that make no difference become the default before the lookup, so that they
        // share one entry instead of each getting collators of its own.
        if (!(sortId == SORT_GERMAN_PHONE_BOOK && PrimaryLangId(languageId) == LANG_GERMAN)) sortId = SORT_DEFAULT;
        std::lock_guard<std::mutex> guard(lock_);
        auto key = MakeLCID(languageId, sortId);
        auto it = icu_.find(key);
        if (it == icu_.end()) {
            std::string name = IcuLocaleName(languageId, sortId);
            // A language id unknown to ICU gets the root order instead of an error;
            // IsValidLocaleId is the way to find out beforehand. Only the name is stored here, so
            // the lock is not held while a collator is built.
            it = icu_.emplace(key, std::make_unique<TIcuCollation>(name.empty() ? std::string("root") : name)).first;
        }
        return *it->second;
    }

private:
    TByteCollation bytes_;
    std::mutex lock_;
    std::map<uint32_t, std::unique_ptr<TIcuCollation>> icu_;
};

TCollationRegistry& Registry() {
    static TCollationRegistry* registry = new TCollationRegistry();  // lives until the process ends
    return *registry;
}

// For locale and collation names, not for user text: the fixed CP1252 table is used whatever the
// locale.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperCp1252(static_cast<unsigned char>(a[i])) != UpperCp1252(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

bool IsValidLocaleId(uint32_t lcid) {
    uint16_t languageId = LangIdOfLCID(lcid);
    uint16_t sortId = SortIdOfLCID(lcid);
    // Language id 0 has no ICU name to look up and accepts the default order alone. For the others
    // the phone book order is accepted with German only, and the language must be known to ICU.
    if (languageId == 0) return sortId == SORT_DEFAULT;
    if (sortId != SORT_DEFAULT && !(sortId == SORT_GERMAN_PHONE_BOOK && PrimaryLangId(languageId) == LANG_GERMAN))
        return false;
    return !IcuLocaleName(languageId, SORT_DEFAULT).empty();
}

// The reference stays valid until the process ends, so callers may keep it across calls.
const TLocaleCollation& GetLocaleCollation(uint16_t languageId, uint16_t sortId) {
    return Registry().Get(languageId, sortId);
}

int CompareCharLocale(uint16_t languageId, uint16_t sortId, unsigned char a, unsigned char b) {
    // Gives what the byte collation would, without a registry call.
    if (languageId == 0) return a == b ? 0 : (a < b ? -1 : 1);
    char ca = static_cast<char>(a);
    char cb = static_cast<char>(b);
    // A zero character is an empty string to the comparison.
    return GetLocaleCollation(languageId, sortId)
        .Compare(std::string_view(&ca, a ? 1 : 0), std::string_view(&cb, b ? 1 : 0), false);
}

int CompareCharsLocale(uint16_t languageId, uint16_t sortId, char a, char b) {
    // The casts make E4 count as 228; as a signed char it would be negative and sort before the
    // ASCII characters.
    return CompareCharLocale(languageId, sortId, static_cast<unsigned char>(a), static_cast<unsigned char>(b));
}

// With n = 0 the whole texts are compared, otherwise at most their first n characters: "abc" and
// "abd" are equal for n = 2. The cut at the zero byte comes first, so n never reaches into bytes
// behind the terminator.
int CompareStrLocale(uint16_t languageId, uint16_t sortId, std::string_view a, std::string_view b, size_t n,
                     bool caseInsensitive) {
    a = UpToZero(a);
    b = UpToZero(b);
    if (n > 0) {
        // The first n characters; a shorter text is padded by its zero, which
        // for bytes is what the shorter prefix compares as anyway.
        a = a.substr(0, std::min(n, a.size()));
        b = b.substr(0, std::min(n, b.size()));
    }
    // The byte order with case: the bytes unsigned, then the lengths.
    if (languageId == 0 && !caseInsensitive) return Sign(a.compare(b));
    return GetLocaleCollation(languageId, sortId).Compare(a, b, caseInsensitive);
}

// Two keys made with the same ids and case flag compare byte by byte as CompareStrLocale orders
// the texts with n = 0. In the byte order with case the text up to its zero is already such a key.
std::string SortKeyLocale(uint16_t languageId, uint16_t sortId, std::string_view text, bool caseInsensitive) {
    text = UpToZero(text);
    if (languageId == 0 && !caseInsensitive) return std::string(text);
    return GetLocaleCollation(languageId, sortId).SortKey(text, caseInsensitive);
}

// Works in place up to the terminating zero, which must be there. The case tables map one byte to
// one byte, so the text never outgrows its buffer.
void UpperCaseLocale(uint16_t languageId, uint16_t sortId, char* buffer) {
    const TLocaleCollation& c = GetLocaleCollation(languageId, sortId);
    for (; *buffer; ++buffer) *buffer = static_cast<char>(c.Upper(static_cast<unsigned char>(*buffer)));
}

void LowerCaseLocale(uint16_t languageId, uint16_t sortId, char* buffer) {
    const TLocaleCollation& c = GetLocaleCollation(languageId, sortId);
    for (; *buffer; ++buffer) *buffer = static_cast<char>(c.Lower(static_cast<unsigned char>(*buffer)));
}

// Unlike the buffer form this goes by the string's length and does not stop at a zero byte.
void UpperCaseLocale(uint16_t languageId, uint16_t sortId, std::string& text) {
    const TLocaleCollation& c = GetLocaleCollation(languageId, sortId);
    for (char& ch : text) ch = static_cast<char>(c.Upper(static_cast<unsigned char>(ch)));
}

void LowerCaseLocale(uint16_t languageId, uint16_t sortId, std::string& text) {
    const TLocaleCollation& c = GetLocaleCollation(languageId, sortId);
    for (char& ch : text) ch = static_cast<char>(c.Lower(static_cast<unsigned char>(ch)));
}

std::string UpperCaseLocaleStr(uint16_t languageId, uint16_t sortId, std::string_view text) {
    std::string s(text);
    UpperCaseLocale(languageId, sortId, s);
    return s;
}

std::string LowerCaseLocaleStr(uint16_t languageId, uint16_t sortId, std::string_view text) {
    std::string s(text);
    LowerCaseLocale(languageId, sortId, s);
    return s;
}

// ---- Character maps ----

TLanguageCharMapsList::TLanguageCharMapsList() { maps_.reserve(256); }

// Fills dest, which must hold 256 bytes, so that dest[i] is the character at place i of the
// locale's order. For language id 0 this is the identity.
void TLanguageCharMapsList::BuildCharMap(uint16_t languageId, uint16_t sortId, uint8_t* dest) {
    std::array<uint8_t, 256> chars;
    for (int i = 0; i < 256; ++i) chars[i] = static_cast<uint8_t>(i);
    if (languageId != 0) {
        const TLocaleCollation& c = GetLocaleCollation(languageId, sortId);
        // Characters that differ only in their accent compare as equal. The stable sort keeps them
        // in byte order, so E8 comes before E9 and the map is the same each time it is built.
        std::stable_sort(chars.begin(), chars.end(), [&c](uint8_t x, uint8_t y) {
            char cx = static_cast<char>(x);
            char cy = static_cast<char>(y);
            return c.Compare(std::string_view(&cx, x ? 1 : 0), std::string_view(&cy, y ? 1 : 0), false) < 0;
        });
    }
    std::memcpy(dest, chars.data(), 256);
}

void TLanguageCharMapsList::GetCharMap(uint16_t languageId, uint16_t sortId, uint8_t* dest) {
    // The lock is held through the search, the build and the insertion, so two threads asking for
    // the same new pair cannot both add it. The registry's own lock is taken inside this one,
    // never the other way round.
    std::lock_guard<std::mutex> guard(lock_);
    for (const Entry& e : maps_) {
        if (e.languageId == languageId && e.sortId == sortId) {
            std::memcpy(dest, e.map.data(), 256);
            return;
        }
    }
    Entry e{languageId, sortId, {}};
    BuildCharMap(languageId, sortId, e.map.data());
    maps_.push_back(e);
    std::memcpy(dest, e.map.data(), 256);
}

TLanguageCharMap TLanguageCharMapsList::GetCharMap(uint16_t languageId, uint16_t sortId) {
    TLanguageCharMap map;
    // The called overload takes the lock. Taking it here as well would block the thread on itself,
    // since a std::mutex is not recursive.
    GetCharMap(languageId, sortId, map.data());
    return map;
}

int TLanguageCharMapsList::Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(maps_.size());
}

void GetLanguageCharMap(uint16_t languageId, uint16_t sortId, uint8_t* dest) {
    // Both ways give the same map; the list only spares the repeated sorting.
    if (LanguageCharMaps)
        LanguageCharMaps->GetCharMap(languageId, sortId, dest);
    else
        TLanguageCharMapsList::BuildCharMap(languageId, sortId, dest);
}

// ---- TLanguageStringList ----

int TLanguageStringList::CompareStrings(std::string_view a, std::string_view b) const {
    // Uses the same whole-text, case-insensitive order as Find. A list sorted by another order
    // would make the binary search miss items.
    return CompareStrLocale(LanguageId, SortId, a, b, 0, true);
}

bool TLanguageStringList::Find(std::string_view s, int& index) const {
    // FindPartial reads index as the place to start from, so it has to be 0 to search the whole
    // list.
    index = 0;
    return FindPartial(s, index, 0);
}

// Binary search from index on; the items there must be sorted in the order of CompareStrings. With
// n > 0 the first n characters decide, so a prefix can be found. Afterwards index is the place of
// the match or, without one, the place where s would be inserted.
bool TLanguageStringList::FindPartial(std::string_view s, int& index, size_t n) const {
    bool found = false;
    int low = std::max(index, 0);
    int high = Count() - 1;
    while (low <= high) {
        int mid = low + (high - low) / 2;
        int c = CompareStrLocale(LanguageId, SortId, items_[static_cast<size_t>(mid)].str, s, n, true);
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (c == 0) {
                found = true;
                // Without accepted duplicates the first hit ends the search, as low is now above
                // high. Otherwise it goes on to the left for the first equal item: for B in A, B,
                // B, C it hits place 1, then finds A at place 0 to be smaller and ends with low =
                // 1.
                if (Duplicates() != platform::rtl::TDuplicates::dupAccept) low = mid;
            }
        }
    }
    index = low;
    return found;
}

bool LanguageStringListsEqual(uint16_t languageId, uint16_t sortId, const platform::rtl::TStringList* a,
                              const platform::rtl::TStringList* b) {
    // Two null lists are equal, but a null list and an empty one are not.
    if (!a || !b) return !a && !b;
    if (a->Count() != b->Count()) return false;
    for (int i = 0; i < a->Count(); ++i)
        if (CompareStrLocale(languageId, sortId, a->Strings(i), b->Strings(i), 0, true) != 0) return false;
    return true;
}

// ---- Locale and collation names ----

namespace {

struct LocaleName {
    const char* name;
    uint16_t id;
};

// The size is fixed by LocaleCount: too many rows do not compile, and too few leave null names,
// which the name lookup cannot take. Positions matter as well, because callers pass them as locale
// indexes and the German range below is given by position.
constexpr LocaleName LocaleNames[LocaleCount] = {
    {"ANSI Standard", 0x0000},
    {"Afrikaans", 0x0436},
    {"Albanian", 0x041c},
    {"Arabic (Saudi Arabia)", 0x0401},
    {"Arabic (Iraq)", 0x0801},
    {"Arabic (Egypt)", 0x0c01},
    {"Arabic (Libya)", 0x1001},
    {"Arabic (Algeria)", 0x1401},
    {"Arabic (Morocco)", 0x1801},
    {"Arabic (Tunisia)", 0x1c01},
    {"Arabic (Oman)", 0x2001},
    {"Arabic (Yemen)", 0x2401},
    {"Arabic (Syria)", 0x2801},
    {"Arabic (Jordan)", 0x2c01},
    {"Arabic (Lebanon)", 0x3001},
    {"Arabic (Kuwait)", 0x3401},
    {"Arabic (U.A.E)", 0x3801},
    {"Arabic (Bahrain)", 0x3c01},
    {"Arabic (Qatar)", 0x4001},
    {"Basque", 0x042d},
    {"Belarusian", 0x0423},
    {"Bulgarian", 0x0402},
    {"Catalan", 0x0403},
    {"Croatian", 0x041a},
    {"Czech", 0x0405},
    {"Danish", 0x0406},
    {"Dutch (Standard)", 0x0413},
    {"Dutch (Belgian)", 0x0813},
    {"English (USA)", 0x0409},
    {"English (UK)", 0x0809},
    {"English (Australian)", 0x0c09},
    {"English (Canadian)", 0x1009},
    {"English (New Zealand)", 0x1409},
    {"English (Irish)", 0x1809},
    {"English (South Africa)", 0x1c09},
    {"English (Jamaica)", 0x2009},
    {"English (Caribbean)", 0x2409},
    {"English (Belize)", 0x2809},
    {"English (Trinidad)", 0x2c09},
    {"Estonian", 0x0425},
    {"Faeroese", 0x0438},
    {"Farsi", 0x0429},
    {"Finnish", 0x040b},
    {"French (Standard)", 0x040c},
    {"French (Belgian)", 0x080c},
    {"French (Canadian)", 0x0c0c},
    {"French (Swiss)", 0x100c},
    {"French (Luxembourg)", 0x140c},
    {"German (Standard)", 0x0407},
    {"German (Swiss)", 0x0807},
    {"German (Austrian)", 0x0c07},
    {"German (Luxembourg)", 0x1007},
    {"German (Liechtenstein)", 0x1407},
    {"Greek", 0x0408},
    {"Hebrew", 0x040d},
    {"Hungarian", 0x040e},
    {"Icelandic", 0x040f},
    {"Indonesian", 0x0421},
    {"Italian (Standard)", 0x0410},
    {"Italian (Swiss)", 0x0810},
    {"Latvian", 0x0426},
    {"Lithuanian", 0x0427},
    {"Norwegian (Bokmal)", 0x0414},
    {"Norwegian (Nynorsk)", 0x0814},
    {"Polish", 0x0415},
    {"Portuguese (Standard)", 0x0816},
    {"Portuguese (Brazilian)", 0x0416},
    {"Romanian", 0x0418},
    {"Russian", 0x0419},
    {"Serbian (Latin)", 0x081a},
    {"Serbian (Cyrillic)", 0x0c1a},
    {"Slovak", 0x041b},
    {"Slovenian", 0x0424},
    {"Spanish (Castilian)", 0x040a},
    {"Spanish (Mexican)", 0x080a},
    {"Spanish (Modern)", 0x0c0a},
    {"Spanish (Guatemala)", 0x100a},
    {"Spanish (Costa Rica)", 0x140a},
    {"Spanish (Panama)", 0x180a},
    {"Spanish (Dominican Republic)", 0x1c0a},
    {"Spanish (Venezuela)", 0x200a},
    {"Spanish (Colombia)", 0x240a},
    {"Spanish (Peru)", 0x280a},
    {"Spanish (Argentina)", 0x2c0a},
    {"Spanish (Ecuador)", 0x300a},
    {"Spanish (Chile)", 0x340a},
    {"Spanish (Uruguay)", 0x380a},
    {"Spanish (Paraguay)", 0x3c0a},
    {"Spanish (Bolivia)", 0x400a},
    {"Spanish (El Salvador)", 0x440a},
    {"Spanish (Honduras)", 0x480a},
    {"Spanish (Nicaragua)", 0x4c0a},
    {"Spanish (Puerto Rico)", 0x500a},
    {"Swedish (Standard)", 0x041d},
    {"Swedish (Finland)", 0x081d},
    {"Thai", 0x041e},
    {"Turkish", 0x041f},
    {"Ukranian", 0x0422},
    {"Vietnamese", 0x042a},
};

// Positions in LocaleNames, from "German (Standard)" to "German (Liechtenstein)". A row added or
// removed above them means that both numbers must be moved.
constexpr int FirstGermanLocale = 48;
constexpr int LastGermanLocale = 52;
constexpr const char* DefaultOrderName = "Default Order";
constexpr const char* GermanPhoneBookOrderName = "German Phone Book Order";

int IndexOfLocaleName(std::string_view name) {
    for (int i = 0; i < LocaleCount; ++i)
        if (SameNameIgnoringCase(LocaleNames[i].name, name)) return i;
    return -1;
}

}  // namespace

const platform::rtl::TStringList& LocaleList() {
    static const platform::rtl::TStringList list = [] {
        platform::rtl::TStringList l;
        for (const LocaleName& e : LocaleNames) {
            // The id is attached at the index that Add returns, so name and id stay together
            // wherever the list puts the text.
            int i = l.Add(e.name);
            l.SetIntObject(i, e.id);
        }
        return l;
    }();
    return list;
}

bool IsValidLocaleName(std::string_view name) { return IndexOfLocaleName(name) >= 0; }

uint16_t LocaleNameToId(std::string_view name) {
    int i = IndexOfLocaleName(name);
    // An unknown name gives 0, which is also the id of "ANSI Standard"; IsValidLocaleName tells
    // the two cases apart.
    return i < 0 ? 0 : LocaleNames[i].id;
}

int IndexOfLocaleId(uint16_t languageId) {
    for (int i = 0; i < LocaleCount; ++i)
        if (LocaleNames[i].id == languageId) return i;
    return -1;
}

std::vector<std::string> GetCollationNames(int localeIndex) {
    std::vector<std::string> names;
    // IndexOfLocaleId returns -1 for an unknown id. The empty result then makes each collation
    // name invalid for that language.
    if (localeIndex < 0 || localeIndex >= LocaleCount) return names;
    names.emplace_back(DefaultOrderName);
    if (localeIndex >= FirstGermanLocale && localeIndex <= LastGermanLocale) names.emplace_back(GermanPhoneBookOrderName);
    return names;
}

bool IsValidCollationName(uint16_t languageId, std::string_view name) {
    for (const std::string& n : GetCollationNames(IndexOfLocaleId(languageId)))
        if (SameNameIgnoringCase(n, name)) return true;
    return false;
}

uint16_t CollationNameToId(uint16_t languageId, std::string_view name) {
    std::vector<std::string> names = GetCollationNames(IndexOfLocaleId(languageId));
    // The position in the list is returned as the sort id, so the default order must stay first
    // and the phone book order second. An unknown name gives 0, the same as the default order;
    // IsValidCollationName tells them apart.
    for (size_t i = 0; i < names.size(); ++i)
        if (SameNameIgnoringCase(names[i], name)) return static_cast<uint16_t>(i);
    return 0;
}

}  // namespace korund
