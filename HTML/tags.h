#pragma once
// The tag table of the page language and the tag reader: a tag's name is
// looked up in a 256-slot hash table built from the command table and
// dispatched to its handler; attribute values are found by suche.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace html {

using TagHandler = void (*)();

struct Befehl {
    const char* name;  // upper case; "/" opens an end tag; "?" stands for a number
    TagHandler handler;
};
// The 60 commands in their fixed order, followed by an entry with an empty
// name. The order decides the probing order in the hash table.
inline constexpr int kBefehle = 60;
extern const std::array<Befehl, kBefehle + 1> befehle;

struct BefSlot {
    const char* name = nullptr;  // null = empty slot
    TagHandler handler = nullptr;
};
extern std::array<BefSlot, 256> beftab;

// Slot of a name (bytes taken as unsigned; a missing character counts as 0).
int TagSlot(std::string_view name);

// Builds beftab and computes the date texts from today's date.
void InitBeftab();
// The date texts for a given day: today, the first of next month and the
// first of the following quarter, each "%02d.%02d.%04d".
void InitDates(int year, int month, int day);

// Reads the tag at p (standing on "<"), moves p behind it and runs its
// handler; unknown tags are skipped.
void html_command();
// Finds the handler for a tag name as read (upper case, digits as "?"), or null.
TagHandler FindTag(std::string_view name);

// Looks for the attribute name in the attribute text (up to ">" or its end),
// letters in any case, over the length of name. Returns nbuff holding the
// value, or null.
const char* suche(const char* name, const char* text);

// Number that the "?" of the last tag stood for.
extern int32_t val;
// Attribute text of the current tag (behind the name and one blank).
extern const char* m;
// Value of the attribute found last by suche (at most 259 characters).
extern std::array<char, 260> nbuff;
// Tag name as read (at most 9 characters).
inline constexpr int kTagNameMax = 9;
extern std::array<char, kTagNameMax + 1> tag_buffer;
// Date texts for date fields: today, first of next month, first of the following quarter.
extern std::array<std::array<char, 16>, 3> dates;

// Skips the text from p up to the next place that begins with one of the
// given lower-case prefixes (letters compared in any case), then n characters
// further; never beyond the end of the text.
void SkipTo(std::initializer_list<std::string_view> closers, int n);

// Handlers of this unit.
void Befehl_VB();
void Befehl_VD();
void Befehl_V();
void Befehl_MinusDA();
void Befehl_Title();
void Befehl_EndTitle();

// A number at the start of a text as the original's atoi reads it: blanks,
// an optional sign, digits; 0 when there are none.
int32_t AtoI(const char* s);

}  // namespace html
