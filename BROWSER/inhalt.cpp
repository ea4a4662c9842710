/*
 * Reads a plain text contents file into a vector of books that refer to one another by index.
 * LeseInhaltDatei builds the book tree in one pass and notes the byte offset of each book's line.
 * FuegeZweigHinzu later reopens the file at that offset to collect the book's pages, and
 * FindeSeite triggers the same loading while it looks for a page. LeseInhaltDatei has to run
 * first, since it sets the file name and the offsets the others depend on. Opening an entry hands
 * its target to the link dispatcher.
 */
#include "BROWSER/inhalt.h"

#include <algorithm>
#include <array>

#include "BROWSER/browserhost.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"
#include "BROWSER/zeilenleser.h"

namespace browser {

namespace {

std::string TargetForm(std::string_view target) {
    std::string t = BackslashForm(target);
    while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
    return t;
}

bool OpensOutside(std::string_view target) {
    static constexpr std::string_view kinds[] = {".rtf", ".doc", ".xls", ".mpg", ".mdb",
                                                 ".mde", ".ppt", ".pdf", ".pps", ".exe"};
    return std::any_of(std::begin(kinds), std::end(kinds), [&](std::string_view k) { return IEndsWith(target, k); });
}

}  // namespace

TInhaltZeile LeseInhaltZeile(std::string_view line) {
    TInhaltZeile z;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    size_t blanks = 0;
    while (blanks < line.size() && line[blanks] == ' ') ++blanks;
    // A line without leading blanks is level 1. "  +Kapitel=a\b.htm" has two blanks, so it becomes
    // a book of level 3 with title "Kapitel" and target "a\b.htm".
    z.Ebene = 1 + static_cast<int>(blanks);
    std::string_view rest = line.substr(blanks);
    if (!rest.empty() && rest[0] == '+') {
        z.Buch = true;
        rest.remove_prefix(1);
        // The level of a book later indexes the lastBook array, which ends at kMaxInhaltEbene.
        // Pages are not used as an index and keep their real level.
        z.Ebene = std::min(z.Ebene, kMaxInhaltEbene);
    }
    const size_t eq = rest.find('=');
    z.HatZiel = eq != std::string_view::npos;
    // Without "=" eq is npos, and substr then takes the whole rest as the title.
    z.Titel = std::string(rest.substr(0, eq));
    if (z.HatZiel) z.Ziel = TargetForm(rest.substr(eq + 1));
    return z;
}

platform::os::NativePath InhaltDatei() {
    const TFolders& f = Folders();
    if (!f.UpdateFolder.empty()) {
        platform::os::NativePath p = ReadableInside("inhalt", f.UpdateFolder);
        if (!p.Empty()) return p;
    }
    return ReadableInside("inhalt", f.ProgramFolder);
}

bool TInhalt::LeseInhaltDatei() {
    books_.clear();
    pageEntries_ = 0;
    file_ = InhaltDatei();
    if (file_.Empty()) return false;
    platform::os::File f = platform::os::File::Open(file_, platform::os::Access::Read, platform::os::Share::Shared);
    if (!f) return false;
    ++reads_;
    books_.push_back({});   // the root
    std::array<int, kMaxInhaltEbene + 1> lastBook;
    lastBook.fill(-1);
    lastBook[0] = 0;
    TZeilenLeser r(f, 0);
    std::string line;
    int64_t offset = 0;
    // The root counts in size(), so the loop stops at the root plus 999 books.
    while (books_.size() <= kMaxBuecher) {
        // Taken before the line is read, so it is the start of the book's own line, where
        // FuegeZweigHinzu begins again.
        const int64_t lineOffset = offset;
        if (!r.Next(line, kMaxInhaltZeile)) break;
        offset = r.Position();
        const TInhaltZeile z = LeseInhaltZeile(line);
        if (!z.Buch) continue;
        if (!z.HatZiel) Host().Meldung("Fehler in Inhalt-Datei", z.Titel);
        TInhaltBuch b;
        b.Ebene = z.Ebene;
        b.Offset = lineOffset;
        b.Titel = z.Titel;
        b.Ziel = z.Ziel;
        int parent = 0;
        // The parent is the nearest open book of a lower level, so levels may be skipped: a level
        // 3 book straight after a level 1 book becomes its child. With no such book the parent
        // stays the root.
        for (int l = z.Ebene - 1; l >= 1; --l)
            if (lastBook[static_cast<size_t>(l)] > 0) {
                parent = lastBook[static_cast<size_t>(l)];
                break;
            }
        b.Eltern = parent;
        const int number = static_cast<int>(books_.size());
        books_[static_cast<size_t>(parent)].Unterbuecher.push_back(number);
        books_.push_back(std::move(b));
        lastBook[static_cast<size_t>(z.Ebene)] = number;
        // A new book closes the deeper ones before it. With book levels 1, 2, 1, 3 the last book
        // goes under the second level 1 book; without this reset it would land under the old level
        // 2 book.
        for (int l = z.Ebene + 1; l <= kMaxInhaltEbene; ++l) lastBook[static_cast<size_t>(l)] = -1;
    }
    FuegeZweigHinzu(0);
    return true;
}

bool TInhalt::FuegeZweigHinzu(int book) {
    if (book < 0 || static_cast<size_t>(book) >= books_.size()) return false;
    TInhaltBuch& b = books_[static_cast<size_t>(book)];
    if (b.Geladen) return true;
    b.Geladen = true;
    platform::os::File f = platform::os::File::Open(file_, platform::os::Access::Read, platform::os::Share::Shared);
    if (!f) return false;
    ++reads_;
    TZeilenLeser r(f, b.Offset);
    std::string line;
    int level = 0;
    // The first line at the offset is the book itself and only supplies the level. The root has no
    // line of its own, so it starts at offset 0 with level 0 and reads the file to its end.
    if (book != 0) {
        if (!r.Next(line, kMaxInhaltZeile)) return true;
        level = LeseInhaltZeile(line).Ebene;
    }
    while (r.Next(line, kMaxInhaltZeile)) {
        const TInhaltZeile z = LeseInhaltZeile(line);
        if (z.Ebene <= level) break;
        // Only direct pages count. For a book of level 1, pages of level 2 are taken, sub-books
        // and deeper lines are passed over, and the next line of level 1 ends the branch.
        if (z.Buch || z.Ebene != level + 1) continue;
        // The limit applies to the pages of all books together, not to one book.
        if (pageEntries_ >= kMaxSeitenEintraege) break;
        b.Seiten.push_back({z.Titel, z.Ziel});
        ++pageEntries_;
    }
    return true;
}

TInhalt::TFund TInhalt::FindeSeite(std::string_view target) {
    TFund found;
    const size_t slash = target.rfind('\\');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash);
    // The search starts at 1 because the root has no target whose folder could be compared.
    for (size_t n = 1; n < books_.size(); ++n) {
        const std::string& t = books_[n].Ziel;
        const size_t bs = t.rfind('\\');
        if (bs == std::string::npos) break;
        if (!IEquals(std::string_view(t).substr(0, bs), folder)) continue;
        FuegeZweigHinzu(static_cast<int>(n));
        const auto& pages = books_[n].Seiten;
        for (size_t p = 0; p < pages.size(); ++p)
            if (IEquals(pages[p].Ziel, target)) {
                found.Buch = static_cast<int>(n);
                found.Seite = static_cast<int>(p);
                return found;
            }
    }
    return found;
}

void InhaltZielOeffnen(std::string_view target) {
    if (target.empty()) return;
    // A copy, not a reference, because the calls below change the folders and the old values are
    // needed afterwards.
    const TFolders before = Folders();
    DataFolderCurrent();
    Cmd_Hyperlink(target);
    if (OpensOutside(target)) {
        Folders().CurrentDir = before.CurrentDir;
        Folders().ContentFolder = before.ContentFolder;
    }
}

std::string AktuellesInhaltsZiel() {
    const std::string& folder = Folders().ContentFolder;
    // Built in the form of the stored targets, so it can be passed to FindeSeite: folder "a\b" and
    // document "c.htm" give "a\b\c.htm".
    return (folder.empty() ? std::string() : folder + "\\") + Seite().DocumentName;
}

}  // namespace browser
