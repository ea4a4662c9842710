/*
 * Reads the tags of the page text and runs their handlers. InitBeftab spreads the command table
 * over the hash table beftab and has to run first, as FindTag finds nothing in an empty one.
 * html_command then takes a tag apart into tag_buffer, val and m, moves p behind it and calls the
 * handler, which gets no arguments and reads these globals instead. Handlers fetch attribute
 * values from m with suche, and those that hide part of the page move p on with SkipTo.
 */
#include "HTML/tags.h"

#include <charconv>
#include <cstring>

#include "HTML/fonts.h"
#include "HTML/layout.h"
#include "HTML/links.h"
#include "HTML/lists.h"
#include "HTML/pictures.h"
#include "HTML/state.h"
#include "HTML/tables.h"
#include "platform/os/clock.h"
#include "platform/rtl/cp1252.h"

namespace html {

// The lookup compares whole names, so UL with and without a number needs two entries. beftab keeps
// the name pointers, and the empty name at the end stops InitBeftab.
const std::array<Befehl, kBefehle + 1> befehle = {{
    {"BR", Befehl_Br},
    {"P", Befehl_P},
    {"/P", Befehl_EndP},
    {"I", Befehl_I},
    {"/I", Befehl_EndI},
    {"B", Befehl_B},
    {"/U", Befehl_EndU},
    {"U", Befehl_U},
    {"/B", Befehl_EndB},
    {"H?", Befehl_H},
    {"/H?", Befehl_EndH},
    {"PRE", Befehl_Pre},
    {"/PRE", Befehl_EndPre},
    {"A", Befehl_A},
    {"/A", Befehl_EndA},
    {"TITLE", Befehl_Title},
    {"/TITLE", Befehl_EndTitle},
    {"CENTER", Befehl_Center},
    {"/CENTER", Befehl_EndCenter},
    {"TABLE", Befehl_Table},
    {"/TABLE", Befehl_EndTable},
    {"TR", Befehl_Tr},
    {"TD", Befehl_Td},
    {"TH", Befehl_Td},
    {"DL", Befehl_Dl},
    {"DT", Befehl_Dt},
    {"DD", Befehl_Dd},
    {"/DL", Befehl_EndDl},
    {"OL", Befehl_Ol},
    {"UL", Befehl_Ul},
    {"UL?", Befehl_Ul},
    {"/UL", Befehl_EndUl},
    {"/OL", Befehl_EndOl},
    {"LI", Befehl_Li},
    {"IMG", Befehl_Img},
    {"HR", Befehl_Hr},
    {"@", Befehl_Fund},
    {"/@", Befehl_EndFund},
    {"SYM", Befehl_Sym},
    {"/SYM", Befehl_EndSym},
    {"COUR", Befehl_Cour},
    {"/COUR", Befehl_EndCour},
    {"SUP", Befehl_Sup},
    {"/SUP", Befehl_EndSup},
    {"SUB", Befehl_Sub},
    {"/SUB", Befehl_EndSub},
    {"COL?", Befehl_Col},
    {"/COL?", Befehl_EndCol},
    {"VB", Befehl_VB},
    {"@FARB?", Befehl_Farb},
    {"/@FARB?", Befehl_EndFarb},
    {"-DA", Befehl_MinusDA},
    {"AREA", Befehl_Map},
    {"FONT", Befehl_Font},
    {"/FONT", Befehl_EndFont},
    {"INPUT", Tag_Input},
    {"ANFX", Befehl_Anfx},
    {"VD", Befehl_VD},
    {"V", Befehl_V},
    {"FORMINIT", Tag_FormInit},
    {"", nullptr},
}};

std::array<BefSlot, 256> beftab{};
int32_t val = 0;
const char* m = "";
std::array<char, 260> nbuff{};
std::array<char, kTagNameMax + 1> tag_buffer{};
std::array<std::array<char, 16>, 3> dates{};

namespace {

unsigned char Byte(std::string_view s, size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

unsigned char Upper(char c) { return platform::rtl::UpperCp1252(static_cast<unsigned char>(c)); }

// "%02d.%02d.%04d" without the process locale.
void FormatDate(std::array<char, 16>& out, int day, int month, int year) {
    char buf[32];
    char* q = buf;
    auto put = [&](int v, int width) {
        char digits[16];
        auto r = std::to_chars(digits, digits + sizeof digits, v < 0 ? -v : v);
        const int n = static_cast<int>(r.ptr - digits);
        if (v < 0) *q++ = '-';
        for (int i = n; i < width; ++i) *q++ = '0';
        for (int i = 0; i < n; ++i) *q++ = digits[i];
    };
    put(day, 2);
    *q++ = '.';
    put(month, 2);
    *q++ = '.';
    put(year, 4);
    const size_t n = std::min(static_cast<size_t>(q - buf), out.size() - 1);
    std::memcpy(out.data(), buf, n);
    out[n] = '\0';
}

}  // namespace

// The slash isn't hashed but adds 100: BR gives 2 * 66 + 82 = 214, while /P gives 2 * 80 + 0 + 100
// = 260, which wraps to slot 4.
int TagSlot(std::string_view name) {
    if (Byte(name, 0) == '/') return (2 * Byte(name, 1) + Byte(name, 2) + 100) % 256;
    return (2 * Byte(name, 0) + Byte(name, 1)) % 256;
}

void InitDates(int year, int month, int day) {
    FormatDate(dates[0], day, month, year);
    int m2 = month + 1, y2 = year;
    if (m2 > 12) {
        m2 = 1;
        ++y2;
    }
    FormatDate(dates[1], 1, m2, y2);
    // Counts from the next month, not from the given one: month 1 has m2 = 2 and gives 4, month 3
    // has m2 = 4 and gives 7, month 11 has m2 = 12 and gives 13, which becomes month 1 of the year
    // after.
    int m3 = ((m2 + 2) / 3) * 3 + 1, y3 = y2;
    if (m3 > 12) {
        m3 = 1;
        ++y3;
    }
    FormatDate(dates[2], 1, m3, y3);
}

void InitBeftab() {
    for (auto& slot : beftab) slot = BefSlot{};
    for (const Befehl& b : befehle) {
        if (b.name[0] == '\0') break;
        // UL and UL? share slot 246, since only two characters are hashed; the later entry moves
        // on to the next free slot. With 60 names for 256 slots there is one.
        int slot = TagSlot(b.name);
        while (beftab[static_cast<size_t>(slot)].name != nullptr) slot = (slot + 1) % 256;
        beftab[static_cast<size_t>(slot)] = BefSlot{b.name, b.handler};
    }
    const platform::os::LocalTime now = platform::os::GetLocalTime();
    InitDates(now.year, now.month, now.day);
}

TagHandler FindTag(std::string_view name) {
    int slot = TagSlot(name);
    for (int probes = 0; probes < 256; ++probes) {
        const BefSlot& s = beftab[static_cast<size_t>(slot)];
        // InitBeftab puts a name into the first free slot from its own onwards, so an empty slot
        // proves that the name isn't in the table.
        if (s.name == nullptr) return nullptr;
        if (name == s.name) return s.handler;
        slot = (slot + 1) % 256;
    }
    return nullptr;
}

void html_command() {
    const char* q = p;
    if (*q == '<') ++q;
    size_t n = 0;
    while (n < static_cast<size_t>(kTagNameMax) && *q != '\0' && *q != '>' && *q != ' ') {
        const char c = *q++;
        if (c >= 'a' && c <= 'z') {
            tag_buffer[n++] = static_cast<char>(c - 'a' + 'A');
        } else if (c >= '0' && c <= '9') {
            tag_buffer[n++] = '?';
            val = c - '0';
            // One or two digits become a single "?": H2 is read as H? with val 2, COL12 as COL?
            // with val 12.
            if (*q >= '0' && *q <= '9') val = 10 * val + (*q++ - '0');
        } else {
            tag_buffer[n++] = c;
        }
    }
    tag_buffer[n] = '\0';
    if (*q == ' ') ++q;
    m = q;
    while (*q != '\0' && *q != '>') ++q;
    if (*q == '>') ++q;
    // p has to be behind the tag before the handler runs, because SkipTo starts from it.
    p = q;
    // A source line break right after the tag counts as the pending blank, except at the start of
    // a line; clearing fLeerzeichen keeps it from being added twice.
    if ((*p == '\n' || *p == '\r') && offx != min_x && fLeerzeichen) {
        offx += BlankWidth();
        fLeerzeichen = 0;
    }
    if (TagHandler h = FindTag(std::string_view(tag_buffer.data(), n))) h();
}

// Compares only at the start of a word. WIDTH = "50%" gives 50%; a name without "=" takes the
// following word as its value, or an empty text if the tag ends there. Each hit overwrites nbuff,
// so a value has to be used before the next call.
const char* suche(const char* name, const char* text) {
    const size_t len = std::strlen(name);
    const char* q = text;
    while (*q != '\0' && *q != '>') {
        while (*q == ' ') ++q;
        if (*q == '\0' || *q == '>') break;
        size_t i = 0;
        while (i < len && q[i] != '\0' && Upper(q[i]) == Upper(name[i])) ++i;
        if (i == len) {
            q += len;
            while (*q == ' ') ++q;
            if (*q == '=') ++q;
            while (*q == ' ') ++q;
            const bool quoted = *q == '"';
            if (quoted) ++q;
            size_t k = 0;
            while (*q != '\0' && *q != '>' && (quoted ? *q != '"' : *q != ' ')) {
                if (k < nbuff.size() - 1) nbuff[k++] = *q;
                ++q;
            }
            nbuff[k] = '\0';
            return nbuff.data();
        }
        while (*q != '\0' && *q != '>' && *q != ' ') ++q;
    }
    return nullptr;
}

void SkipTo(std::initializer_list<std::string_view> closers, int n) {
    const char* q = p;
    for (; *q != '\0'; ++q) {
        bool hit = false;
        for (std::string_view c : closers) {
            size_t i = 0;
            while (i < c.size() && q[i] != '\0' &&
                   platform::rtl::LowerCp1252(static_cast<unsigned char>(q[i])) == static_cast<unsigned char>(c[i]))
                ++i;
            if (i == c.size()) {
                hit = true;
                break;
            }
        }
        if (hit) break;
    }
    // Step the remaining characters of the end tag, but never past the end.
    for (int i = 0; i < n && *q != '\0'; ++i) ++q;
    p = q;
}

// The count takes p behind the whole end tag: brackets, slash and two letters make 5, with one
// letter 4. When the content isn't skipped, the end tag has no entry in befehle and is ignored.
void Befehl_VB() {
    if (print_mode == 0) SkipTo({"</v"}, 5);
}

void Befehl_VD() {
    if (print_mode != 0) SkipTo({"</v"}, 5);
}

void Befehl_V() { SkipTo({"</v"}, 4); }

void Befehl_MinusDA() {
    if (print_mode != 0) SkipTo({"</a", "</z"}, 4);
}

void Befehl_Title() { titel_flag = titel_buff[0] == '\0' ? 1 : 2; }

void Befehl_EndTitle() { titel_flag = 0; }

int32_t AtoI(const char* s) {
    if (s == nullptr) return 0;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    bool neg = false;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        // Capping after each digit keeps the next v * 10 + 9 inside 64 bits; 99999999999 ends as
        // 2147483647.
        if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    }
    return static_cast<int32_t>(neg ? -v : v);
}

}  // namespace html
