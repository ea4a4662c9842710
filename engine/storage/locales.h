#pragma once
// Locales and collation. A table's locale is a language id and a sort id.
// Language id 0 ("ANSI Standard") compares strings byte by byte and maps case
// with the fixed CP1252 tables; every other locale orders strings through
// ICU, the way the Windows string comparison does with string sort and
// ignoring non-spacing marks: accents never count, case counts unless the
// caller asks to ignore it, punctuation is significant.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/stringlist.h"

namespace korund {

// Windows locale and language ids: sort id in the high 16 bits of a locale
// id, language id in the low 16; a language id is sublanguage * 1024 + primary.
constexpr uint32_t MakeLCID(uint16_t languageId, uint16_t sortId) {
    return (static_cast<uint32_t>(sortId) << 16) | languageId;
}
constexpr uint16_t MakeLangId(uint16_t primary, uint16_t sublanguage) {
    return static_cast<uint16_t>((sublanguage << 10) | primary);
}
constexpr uint16_t LangIdOfLCID(uint32_t lcid) { return static_cast<uint16_t>(lcid & 0xFFFF); }
constexpr uint16_t SortIdOfLCID(uint32_t lcid) { return static_cast<uint16_t>(lcid >> 16); }
constexpr uint16_t PrimaryLangId(uint16_t languageId) { return languageId & 0x3FF; }

inline constexpr uint16_t LANG_GERMAN = 0x07;
inline constexpr uint16_t SORT_DEFAULT = 0;
inline constexpr uint16_t SORT_GERMAN_PHONE_BOOK = 1;
// The language whose case mapping language id 0 uses.
inline constexpr uint16_t LANG_ENGLISH_US = 0x0409;

// True when the locale can be used for a table: language id 0 with the
// default sort, or a language the collation service knows with the default
// sort or (German languages only) the phone-book sort.
bool IsValidLocaleId(uint32_t lcid);

// The collation and case mapping of one locale, behind one interface: the
// byte-wise form for language id 0 and the ICU form for every other locale.
// Instances are immutable and may be used from any thread.
class TLocaleCollation {
public:
    virtual ~TLocaleCollation() = default;
    // -1, 0 or 1: whole texts (no terminators involved).
    virtual int Compare(std::string_view a, std::string_view b, bool caseInsensitive) const = 0;
    // Bytes whose order (as unsigned bytes, a prefix first) is Compare's:
    // two keys are equal exactly when Compare calls their texts equal.
    virtual std::string SortKey(std::string_view text, bool caseInsensitive) const = 0;
    virtual unsigned char Upper(unsigned char c) const = 0;
    virtual unsigned char Lower(unsigned char c) const = 0;
};
// The collation of a locale; the reference lives until the process ends.
const TLocaleCollation& GetLocaleCollation(uint16_t languageId, uint16_t sortId);

// -1, 0 or 1 for a below, equal to, above b. Language id 0: the byte values;
// otherwise the locale's comparison of the two one-character strings.
int CompareCharLocale(uint16_t languageId, uint16_t sortId, unsigned char a, unsigned char b);
int CompareCharsLocale(uint16_t languageId, uint16_t sortId, char a, char b);

// -1, 0 or 1. The texts are the characters before a terminating zero (a view
// holding a zero byte ends there). n = 0 compares the whole texts, else their
// first n characters. Language id 0: bytes (upper-cased with the CP1252
// table when case-insensitive), a shorter text ending as if by its zero;
// otherwise the locale's comparison, ignoring case when asked.
int CompareStrLocale(uint16_t languageId, uint16_t sortId, std::string_view a, std::string_view b, size_t n,
                     bool caseInsensitive);
// The key of a whole text (up to its zero) that orders as CompareStrLocale
// with n = 0 does, compared as a std::string.
std::string SortKeyLocale(uint16_t languageId, uint16_t sortId, std::string_view text, bool caseInsensitive);

// Case mapping in place of a zero-terminated buffer, or of a whole string.
// Characters without a counterpart in CP1252 stay as they are.
void UpperCaseLocale(uint16_t languageId, uint16_t sortId, char* buffer);
void LowerCaseLocale(uint16_t languageId, uint16_t sortId, char* buffer);
void UpperCaseLocale(uint16_t languageId, uint16_t sortId, std::string& text);
void LowerCaseLocale(uint16_t languageId, uint16_t sortId, std::string& text);
std::string UpperCaseLocaleStr(uint16_t languageId, uint16_t sortId, std::string_view text);
std::string LowerCaseLocaleStr(uint16_t languageId, uint16_t sortId, std::string_view text);

// ---- Character maps ----

// Byte i is the character of rank i when all 256 characters are sorted in
// the locale; the identity for language id 0.
using TLanguageCharMap = std::array<uint8_t, 256>;

class TLanguageCharMapsList {
public:
    TLanguageCharMapsList();
    // The cached map of the locale, built and cached first when missing.
    void GetCharMap(uint16_t languageId, uint16_t sortId, uint8_t* dest);
    TLanguageCharMap GetCharMap(uint16_t languageId, uint16_t sortId);
    static void BuildCharMap(uint16_t languageId, uint16_t sortId, uint8_t* dest);
    int Count();

private:
    struct Entry {
        uint16_t languageId;
        uint16_t sortId;
        TLanguageCharMap map;
    };
    std::mutex lock_;
    std::vector<Entry> maps_;
};

// The process-wide cache; exists between engine start-up and shutdown.
extern TLanguageCharMapsList* LanguageCharMaps;
// LanguageCharMaps->GetCharMap; builds the map without caching when the
// engine has not been started.
void GetLanguageCharMap(uint16_t languageId, uint16_t sortId, uint8_t* dest);

// ---- Locale-aware sorted string list ----

// A string list whose sort and search compare items with CompareStrLocale
// in its locale, ignoring case.
class TLanguageStringList : public platform::rtl::TStringList {
public:
    TLanguageStringList() = default;
    TLanguageStringList(uint16_t languageId, uint16_t sortId) : LanguageId(languageId), SortId(sortId) {}

    uint16_t LanguageId = 0;
    uint16_t SortId = 0;

    int CompareStrings(std::string_view a, std::string_view b) const override;
    bool Find(std::string_view s, int& index) const override;
    // The same binary search, starting with `index` as the lower bound and
    // comparing only the first n characters (n = 0: whole items).
    bool FindPartial(std::string_view s, int& index, size_t n) const;
};

// True when both lists are absent, or both have the same count and equal
// items in order (ignoring case in the locale); false when only one is absent.
bool LanguageStringListsEqual(uint16_t languageId, uint16_t sortId, const platform::rtl::TStringList* a,
                              const platform::rtl::TStringList* b);

// ---- Locale and collation names ----

inline constexpr int LocaleCount = 99;
// The 99 locale names in their fixed order, each with its language id as the
// item's integer object.
const platform::rtl::TStringList& LocaleList();
bool IsValidLocaleName(std::string_view name);       // ignoring case
uint16_t LocaleNameToId(std::string_view name);      // 0 when none
int IndexOfLocaleId(uint16_t languageId);            // -1 when none
// "Default Order" for every locale; the German locales also
// "German Phone Book Order". A collation's sort id is its position.
std::vector<std::string> GetCollationNames(int localeIndex);
bool IsValidCollationName(uint16_t languageId, std::string_view name);
uint16_t CollationNameToId(uint16_t languageId, std::string_view name);

}  // namespace korund
