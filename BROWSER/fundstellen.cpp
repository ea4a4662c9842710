/*
 * Marks the search terms in an HTML page and sets an anchor near the first mark. The terms are
 * looked for in a work copy with unified spelling, while the marks go into the page itself. An
 * index must mean the same place in both texts, so what is inserted into the page is matched by as
 * many blanks in the copy, and the steps that prepare the copy must keep its length. Text inside
 * tags, scripts and the title is skipped.
 */
#include "BROWSER/fundstellen.h"

#include <algorithm>

#include "BROWSER/seitentext.h"
#include "BROWSER/suche.h"
#include "BROWSER/text.h"

namespace browser {

namespace {

constexpr std::string_view kAnker = "<a name='_hit1'>";

bool AsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Position behind a tag that starts at i in the work copy.
size_t HinterTag(const std::string& copy, size_t i) {
    const std::string_view rest = std::string_view(copy).substr(i + 1);
    // Going on to the second ">" passes over the text between the opening and the closing tag,
    // which must not receive marks.
    if (IStartsWith(rest, "TI")) {
        // The tag and the element behind it: up to its second ">".
        size_t gt = copy.find('>', i);
        if (gt != std::string::npos) gt = copy.find('>', gt + 1);
        return gt == std::string::npos ? copy.size() : gt + 1;
    }
    if (IStartsWith(rest, "script")) {
        const size_t close = IFind(copy, "</script", i + 1);
        const size_t gt = close == std::string::npos ? close : copy.find('>', close);
        return gt == std::string::npos ? copy.size() : gt + 1;
    }
    const size_t gt = copy.find('>', i);
    return gt == std::string::npos ? copy.size() : gt + 1;
}

// Inserts count blanks into the copy at pos (or at its end).
void CopyInsert(std::string& copy, size_t pos, size_t count) {
    // The copy may be shorter than the page, since it is limited to form.Kopie bytes.
    copy.insert(std::min(pos, copy.size()), count, ' ');
}

}  // namespace

void umlaut2(std::string& text) {
    for (char& c : text) {
        // Two codes share one result, and one byte replaces one byte, so positions stay valid.
        switch (static_cast<unsigned char>(c)) {
            case 0x81: case 0x9A: c = '\xDC'; break;
            case 0x84: case 0x8E: c = '\xC4'; break;
            case 0x94: case 0x99: c = '\xD6'; break;
            case 0xE1: c = '\xDF'; break;
            default: break;
        }
    }
}

size_t suchbegriffe_hervorheben(std::string& page, const std::vector<std::string>& terms, bool wholeWords,
                                const TMarkierForm& form) {
    const std::string_view kMarkAuf = form.Auf, kMarkZu = form.Zu;
    // The page keeps this conversion even when no term is found.
    page = EntitiesUmwandeln(page);
    // The copy is made from the converted page, so it is not converted twice.
    std::string copy = page.substr(0, form.Kopie);
    umlaut2(copy);
    phon(copy);
    vbg_ers(copy);
    size_t marks = 0;
    size_t firstMark = std::string::npos;
    auto shifted = [&](size_t at, size_t count) {
        // Keeps firstMark on the first mark made. This belongs to the first term that was found,
        // even if a later term marks text further up.
        if (firstMark != std::string::npos && at <= firstMark) firstMark += count;
    };
    for (size_t t = 0; t < terms.size() && t < kMaxSuchbegriffe && marks < kMaxMarkierteWorte; ++t) {
        std::string term = terms[t];
        for (char& c : term) c = my_toUpper(c);
        if (term.empty()) continue;
        size_t i = 0;
        while (i < copy.size() && marks < kMaxMarkierteWorte) {
            if (copy[i] == '<') {
                i = HinterTag(copy, i);
                continue;
            }
            if (copy.compare(i, term.size(), term) != 0 || i >= page.size()) {
                ++i;
                continue;
            }
            if (wholeWords && ((i > 0 && AsciiAlnum(copy[i - 1])) ||
                               (i + term.size() < copy.size() && AsciiAlnum(copy[i + term.size()])))) {
                ++i;
                continue;
            }
            size_t start = i;
            if (my_isalnum2(page[i])) {
                size_t k = 0;
                while (k < kMaxWortSchritte && start > 0 && my_isalnum2(page[start - 1])) --start, ++k;
                // The mark grows to the whole word, but a word that goes on beyond the step limit
                // is marked from the match only; the same holds for its end below.
                if (start > 0 && my_isalnum2(page[start - 1])) start = i;
            }
            size_t end = i;
            size_t k = 0;
            while (k <= kMaxWortSchritte && end < page.size() && my_isalnum2(page[end])) ++end, ++k;
            if (end < page.size() && my_isalnum2(page[end])) end = i + term.size();
            // A term may contain characters that stop the word search, such as a blank, so the
            // mark must reach at least to the end of the match.
            end = std::min(std::max(end, i + term.size()), page.size());
            const bool lineEnd = end < page.size() && page[end] == '\r';
            const std::string close = std::string(kMarkZu) + (lineEnd ? " " : "");
            // The end is inserted first, because an insertion at start would move it.
            page.insert(end, close);
            shifted(end, close.size());
            page.insert(start, kMarkAuf);
            shifted(start, kMarkAuf.size());
            if (firstMark == std::string::npos) firstMark = start;
            CopyInsert(copy, end, close.size());
            CopyInsert(copy, start, kMarkAuf.size());
            // Blanks cover the opening mark and the word, so no later term can mark inside them.
            // With start 10, end 15 and an opening mark of 3 characters, places 10 to 17 are
            // blanked and the search goes on at 18.
            const size_t blankEnd = std::min(copy.size(), start + kMarkAuf.size() + (end - start));
            for (size_t b = start; b < blankEnd; ++b) copy[b] = ' ';
            ++marks;
            i = blankEnd;
        }
    }
    if (marks == 0 || !form.Anker) return marks;
    // The anchor goes before the tag in front of the first mark (one tag
    // earlier when that one closes a script or opens a link).
    size_t at = firstMark;
    if (firstMark > 0) {
        size_t lt = page.rfind('<', firstMark - 1);
        if (lt != std::string::npos) {
            const std::string_view tag = std::string_view(page).substr(lt);
            if ((IStartsWith(tag, "</script") || IStartsWith(tag, "<a href")) && lt > 0) {
                const size_t before = page.rfind('<', lt - 1);
                if (before != std::string::npos) lt = before;
            }
            at = lt;
        }
    }
    page.insert(at, kAnker);
    return marks;
}

size_t suchbegriffe_hervorheben(std::string& page) {
    return suchbegriffe_hervorheben(page, Suche().Suchbegriffe, Suche().GanzeWorte == 1);
}

}  // namespace browser
