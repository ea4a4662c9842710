// Upkeep of the text index "Sys Text": one key per distinct word of each
// indexed string or memo field of each record (field number, the word
// upper-cased in the table's locale, the record id), kept when records are
// appended, changed and deleted.
#include <algorithm>
#include <cstring>
#include <set>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/storage/errors.h"
#include "engine/storage/keys.h"
#include "engine/storage/textwords.h"
#include "engine/storage/usepin.h"

namespace korund {

bool TDataCursor::IsTextIndexField(int n) const {
    const TIndexDesc text = table_->GetIndexDefinition(SysTextSlot);
    for (int i = 0; i < MaxIndexFields && text.FieldNumbers[i] != 0; ++i)
        if (text.FieldNumbers[i] == n) return true;
    return false;
}

bool TDataCursor::HasTextIndex() const { return table_ && table_->GetIndexDefinition(SysTextSlot).FieldCount > 0; }

void TDataCursor::LoadTextIndexParams() {
    if (textParamsLoaded_) return;
    textParams_ = std::make_unique<TTextIndexParams>();
    textParams_->StopWords.LanguageId = languageId_;
    textParams_->StopWords.SortId = sortId_;
    if (!table_->IndexFile().ReadTextIndexParams(this, *textParams_))
        GetDefaultTextIndexParams(*textParams_, languageId_, sortId_);
    textParamsLoaded_ = true;
}

std::set<std::string> TDataCursor::TextIndexWords(std::string_view text) {
    LoadTextIndexParams();
    TLanguageStringList words(languageId_, sortId_);
    words.SetSorted(true);
    ExtractWords(text.data(), text.size(), words, /*wildcards=*/false, /*counting=*/true,
                 textParams_->IncludeChars, textParams_->SpaceChars);
    std::set<std::string> result;
    for (int i = 0; i < words.Count(); ++i) {
        int at = 0;
        const std::string& word = words.Strings(i);
        if (textParams_->StopWords.Find(word, at)) continue;
        result.insert(UpperCaseLocaleStr(languageId_, sortId_, word));
    }
    return result;
}

std::vector<uint8_t> TDataCursor::TextIndexKey(int field, const std::string& word, int32_t recordId) const {
    std::vector<uint8_t> key(TextIndexKeySize, 0);
    key[0] = 1;
    WordToKey(static_cast<uint16_t>(field), &key[1]);
    std::memcpy(&key[3], word.data(), std::min<size_t>(word.size(), MaxTextWordLength));
    IntegerToKey(recordId, &key[64]);
    return key;
}

std::string TDataCursor::TextOfField(int field, const uint8_t* record, bool stored) {
    const TFieldDesc& f = FieldDescriptor(field);
    if (f.FieldType == ftString) return GetFieldString(field, record);
    if (f.FieldType != ftBlob) return {};
    const int32_t ref = le::I32(record + f.NullOffset + 1);
    if (ref < 0) {
        // An open BLOB: its content, or the copy it had when it was opened.
        for (const auto& b : blobs_) {
            if (b.Handle != -ref) continue;
            const TBlobBuffer& blob = *b.Buffer;
            if (stored) return std::string(blob.SavedData.begin(), blob.SavedData.begin() + blob.SavedSize);
            return std::string(blob.Data.begin(), blob.Data.end());
        }
        return {};
    }
    if (ref == 0) return {};
    TBlobBuffer blob(&table_->BlobFile(), nullptr);
    blob.FirstBlock = ref;
    blob.OwnerSequence = le::I32(record + f.NullOffset + 5);
    blob.Read();
    return std::string(blob.Data.begin(), blob.Data.end());
}

void TDataCursor::UpdateTextIndex(const uint8_t* oldRecord, const uint8_t* newRecord, int32_t recordNumber) {
    if (!HasTextIndex()) return;
    const TIndexDesc text = table_->GetIndexDefinition(SysTextSlot);
    TCursorIndexScope scope(*this);
    scope.Use(SysTextSlot);
    const int32_t oldId = oldRecord ? le::I32(oldRecord + SlotRecordId) : 0;
    const int32_t newId = newRecord ? le::I32(newRecord + SlotRecordId) : 0;
    for (int i = 0; i < MaxIndexFields && text.FieldNumbers[i] != 0; ++i) {
        const int field = text.FieldNumbers[i];
        if (field > FieldCount()) continue;
        std::set<std::string> before, after;
        if (oldRecord) before = TextIndexWords(TextOfField(field, oldRecord, /*stored=*/true));
        if (newRecord) after = TextIndexWords(TextOfField(field, newRecord, /*stored=*/false));
        for (const std::string& word : before) {
            if (oldId == newId && after.count(word)) continue;
            RemoveKey(TextIndexKey(field, word, oldId).data());
        }
        for (const std::string& word : after) {
            if (oldId == newId && before.count(word)) continue;
            InsertKey(TextIndexKey(field, word, newId).data(), recordNumber);
        }
    }
}

void TDataCursor::CountWords(std::string_view text, bool wildcards, TLanguageStringList& words) {
    LoadTextIndexParams();
    words.LanguageId = languageId_;
    words.SortId = sortId_;
    words.SetSorted(true);
    ExtractWords(text.data(), text.size(), words, wildcards, /*counting=*/true, textParams_->IncludeChars,
                 textParams_->SpaceChars);
}

namespace {

// Visits the words of the text that a search word matches with their counts;
// false when the search word is a stop word (it is ignored).
template <typename F>
bool ForMatches(const std::string& word, TLanguageStringList& text, const TTextIndexParams& params,
                uint16_t languageId, uint16_t sortId, F&& visit) {
    if (!word.empty() && word.back() == '*') {
        const std::string prefix = word.substr(0, word.size() - 1);
        for (int i = 0; i < text.Count(); ++i)
            if (CompareStrLocale(languageId, sortId, text.Strings(i), prefix, prefix.size(), true) == 0)
                visit(text.IntObject(i));
        return true;
    }
    int at = 0;
    if (params.StopWords.Find(word, at)) return false;
    if (text.Find(word, at)) visit(text.IntObject(at));
    return true;
}

}  // namespace

bool TDataCursor::TextSearch(uint16_t field, std::string_view search, std::string_view text) {
    (void)field;
    TLanguageStringList wanted, words;
    CountWords(search, /*wildcards=*/true, wanted);
    CountWords(text, /*wildcards=*/false, words);
    for (int i = 0; i < wanted.Count(); ++i) {
        bool met = false;
        const bool counts = ForMatches(wanted.Strings(i), words, *textParams_, languageId_, sortId_,
                                       [&](intptr_t) { met = true; });
        if (counts && !met) return false;
    }
    return true;
}

int32_t TDataCursor::TextOccurs(uint16_t field, std::string_view search, std::string_view text) {
    (void)field;
    TLanguageStringList wanted, words;
    CountWords(search, /*wildcards=*/true, wanted);
    CountWords(text, /*wildcards=*/false, words);
    int64_t total = 0;
    for (int i = 0; i < wanted.Count(); ++i)
        ForMatches(wanted.Strings(i), words, *textParams_, languageId_, sortId_,
                   [&](intptr_t n) { total += n; });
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
