#pragma once
// The text work of the page pipeline that needs no window: splitting a link
// into folder, document name, query and anchor; the chapter titles of
// "kapitel.dat"; the page-order list "ord" / "ord.js"; the window title of a
// page; the previous-topics list; the page reference; removing tags.
#include <string>
#include <string_view>
#include <vector>

namespace browser {

// Page buffer: 500000 bytes; pages are read with at most 450000 bytes.
inline constexpr size_t kPageBufferSize = 500000;
inline constexpr size_t kMaxPageRead = 450000;
inline constexpr size_t kMaxLinkText = 139;
inline constexpr size_t kMaxWindowTitle = 120;
inline constexpr size_t kMaxPageReference = 1023;

struct TLinkParts {
    std::string Folder;        // the folder part ("" when none), without the trailing delimiter
    std::string DocumentName;  // the file name; names ending in ".ez" keep "?" and the query
    std::string Query;         // behind the first "?"
    std::string Anchor;        // behind the first "#"
};
// Resolving a link of modes 3 and 4: cut at "?" and "#", split off the
// folder; a leading backslash is dropped.
TLinkParts SplitLink(std::string_view link);

// kapitel.dat: the book title (two lines) and the chapter groups.
struct TKapitelGruppe {
    std::string Bound;                    // page number with an optional letter
    std::vector<std::string> Heading;     // one to three lines
};
struct TKapitel {
    std::string BookTitle;                // lines 1 and 2 joined as read
    std::vector<TKapitelGruppe> Groups;
};
TKapitel LeseKapitelDat(std::string_view text);
// `kap_cmp`: compares a page number with a bound (numbers by value, then a
// letter behind it without regard to case; no letter is below any letter).
int kap_cmp(std::string_view page, std::string_view bound);
// The heading lines of a document (joined by line feeds), empty when the
// name does not begin with a character from '0' to '?' or no bound is greater.
std::string KapitelUeberschrift(const TKapitel& kapitel, std::string_view documentName);

// The page-order list: entries in order (quotes and trailing comma removed);
// the list ends at a line beginning ")".
std::vector<std::string> LeseOrdListe(std::string_view text);
struct TBlaetterZiel {
    bool Found = false;
    bool HasNext = false;
    bool HasPrevious = false;
    std::string Next;
    std::string Previous;
};
// The neighbours of a document in the list (name compared without regard to case).
TBlaetterZiel OrdNachbarn(const std::vector<std::string>& entries, std::string_view name);
// The name `blaettern` looks for: cut at "%26"; an ".ez?" name at its first "&".
std::string BlaetterName(std::string_view documentName);

// The page's window title: the text of its first title element (from ">" to
// the next "<"), at most 120 characters, line feeds as blanks, carriage
// returns and tabs dropped, entities converted; the default when it has none.
std::string SeitenTitel(std::string_view page, std::string_view defaultTitle);
// Named and numeric character entities to CP1252 characters.
std::string EntitiesUmwandeln(std::string_view text);
// `vbg_bgv_ersetzen`: a title beginning "VBG " or "BGV " loses the text from
// its first ":" up to the next "," (or to its end).
std::string vbg_bgv_ersetzen(std::string_view title);

// The previous topics: at most 40 entries, the oldest dropped first.
struct TThema {
    std::string Title;       // at most 79 characters
    std::string Reference;   // at most 139 characters
};
class TBisherigeThemen {
public:
    static constexpr size_t kMax = 40;
    void Add(std::string_view title, std::string_view reference);
    const std::vector<TThema>& Entries() const { return entries_; }
    size_t Count() const { return entries_.size(); }
    void SetCount(size_t n) { if (n < entries_.size()) entries_.resize(n); }

private:
    std::vector<TThema> entries_;
};

// `GetCurFilename`: the current directory without the data folder's prefix,
// a backslash, the document name, and "?" with the query (at most 1023).
std::string PageReference(std::string_view currentDir, std::string_view dataFolder, std::string_view updateFolder,
                          std::string_view documentName, std::string_view query);

// Overwrites the first occurrence of each of the three script inclusions of
// the page lists ("ord.js", "../buttons.js", "../../buttons.js") with a comment.
void ScriptEinbindungenAus(std::string& page);

// `html_tags_raus`: the text without everything from "<" to the next ">".
std::string html_tags_raus(std::string_view source);
// `strip_cr`: removes trailing line feeds and carriage returns.
void strip_cr(std::string& line);

// The text file as lines of at most limit characters (a longer line is
// split at the limit; CR LF, LF or CR end a line).
std::vector<std::string> TextZeilen(std::string_view text, size_t limit);

}  // namespace browser
