// TEXTSEARCH and TEXTOCCURS on one record: the words of a field's text
// against the search words, split with the table's text-index parameters,
// and the evaluator's hooks that reach them.
#include <algorithm>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"

namespace korund {

namespace {

// Visits the words of the text that a search word matches with their counts;
// false when the search word is a stop word (it is ignored). A word with a
// star matches no stop word of the text either: the text index holds none,
// and a search through it finds the same records as one record by record.
template <typename F>
bool ForMatches(TDataCursor& cursor, const std::string& word, const TLanguageStringList& text, F&& visit) {
    if (!word.empty() && word.back() == '*') {
        const std::string prefix = word.substr(0, word.size() - 1);
        for (int i = 0; i < text.Count(); ++i)
            if (CompareStrLocale(text.LanguageId, text.SortId, text.Strings(i), prefix, prefix.size(), true) == 0 &&
                !cursor.IsTextIndexStopWord(text.Strings(i)))
                visit(text.IntObject(i));
        return true;
    }
    if (cursor.IsTextIndexStopWord(word)) return false;
    int at = 0;
    if (text.Find(word, at)) visit(text.IntObject(at));
    return true;
}

}  // namespace

bool TDataCursor::TextSearch(uint16_t field, std::string_view search, std::string_view text) {
    (void)field;
    TLanguageStringList wanted, words;
    ExtractTextWords(search, /*wildcards=*/true, wanted);
    ExtractTextWords(text, /*wildcards=*/false, words);
    for (int i = 0; i < wanted.Count(); ++i) {
        bool met = false;
        const bool counts = ForMatches(*this, wanted.Strings(i), words, [&](intptr_t) { met = true; });
        if (counts && !met) return false;
    }
    return true;
}

int32_t TDataCursor::TextOccurs(uint16_t field, std::string_view search, std::string_view text) {
    (void)field;
    TLanguageStringList wanted, words;
    ExtractTextWords(search, /*wildcards=*/true, wanted);
    ExtractTextWords(text, /*wildcards=*/false, words);
    int64_t total = 0;
    for (int i = 0; i < wanted.Count(); ++i)
        ForMatches(*this, wanted.Strings(i), words, [&](intptr_t n) { total += n; });
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// The evaluator asks the cursor a column reads from.
void InstallCursorEvalHooks() {
    static const bool installed = [] {
        TExpressionEvalHooks hooks;
        hooks.TextSearch = [](TDataCursor* c, uint16_t f, std::string_view s, std::string_view t) {
            return c->TextSearch(f, s, t);
        };
        hooks.TextOccurs = [](TDataCursor* c, uint16_t f, std::string_view s, std::string_view t) {
            return c->TextOccurs(f, s, t);
        };
        MergeExpressionEvalHooks(hooks);
        return true;
    }();
    (void)installed;
}

}  // namespace korund
