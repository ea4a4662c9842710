// The text index "Sys Text": one key per distinct word of each indexed
// string or memo field of each record (field number, the word upper-cased in
// the table's locale, the record id), kept when records are appended,
// changed and deleted and when a restructure rebuilds it; the table's
// text-index parameters (stop words, word separators, word characters).
#include <algorithm>
#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/storage/errors.h"
#include "engine/storage/keys.h"
#include "engine/storage/steps.h"
#include "engine/storage/textwords.h"
#include "engine/storage/usepin.h"

namespace korund {

// Keeps the words of a table's indexed fields as keys in the index at SysTextSlot, and holds the
// parameters that decide what a word is. A record's text goes through TextOfField, is split by
// ExtractTextWords, loses its stop words and becomes one TextIndexKey per remaining word, inserted
// or removed while a TCursorIndexScope makes the text index current. Removal finds a key only by
// building it again from the same text, field, locale and record id. The parameters are loaded
// into textParams_ at first need, and both splitting and stop-word tests read them there.
bool TDataCursor::IsTextIndexField(int n) const {
    if (!table_ || n <= 0) return false;
    const TIndexDesc text = table_->GetIndexDefinition(SysTextSlot);
    for (int i = 0; i < MaxIndexFields && text.FieldNumbers[i] != 0; ++i)
        if (text.FieldNumbers[i] == n) return true;
    return false;
}

bool TDataCursor::HasTextIndex() const {
    // False without a local table, so the record methods below return at once in that case.
    return table_ && table_->IndexFile().Header().FieldCount(SysTextSlot) > 0;
}

// ---- Parameters ----

void TDataCursor::LoadTextIndexParams() {
    // The early return keeps the stop-word test cheap, since it comes through here once per word.
    if (textParamsLoaded_) return;
    if (!IsRemote()) RequireOpen();
    else if (!open_) Raise(KORUND_NOCURRREC);
    // Filled aside and moved into textParams_ only at the end: an exception while reading leaves
    // textParamsLoaded_ false, and the next call starts over.
    auto params = std::make_unique<TTextIndexParams>();
    params->StopWords.LanguageId = languageId_;
    params->StopWords.SortId = sortId_;
    bool defaults = false;
    if (IsRemote()) {
        RemoteLoadTextIndexParams(*params);
    } else {
        TCursorIndexScope scope(*this);
        scope.Use(SysTextSlot);
        defaults = !table_->IndexFile().ReadTextIndexParams(this, *params);
        if (defaults) GetDefaultTextIndexParams(*params, languageId_, sortId_);
    }
    // The stored list keeps its words; the order and the lookups are the
    // table's locale.
    params->StopWords.LanguageId = languageId_;
    params->StopWords.SortId = sortId_;
    params->StopWords.SetDuplicates(platform::rtl::TDuplicates::dupIgnore);
    // Off and on again, so that a list that arrived already sorted is put into the order of the
    // locale just set. Find depends on that order.
    params->StopWords.SetSorted(false);
    params->StopWords.SetSorted(true);
    textParams_ = std::move(params);
    textParamsLoaded_ = true;
    textParamsChanged_ = false;
    textParamsDefaults_ = defaults;
}

// The reference is to the object textParams_ owns. SetTextIndexParams replaces that object, so do
// not hold the reference across such a call.
const TTextIndexParams& TDataCursor::TextIndexParams() {
    LoadTextIndexParams();
    return *textParams_;
}

bool TDataCursor::IsTextIndexStopWord(std::string_view word) {
    LoadTextIndexParams();
    int at = 0;
    return textParams_->StopWords.Find(word, at);
}

// Changes only this cursor's copy in memory: words split afterwards follow the new parameters,
// while keys already in the index are not touched here. WriteTextIndexParams stores the copy later
// because textParamsChanged_ is set.
void TDataCursor::SetTextIndexParams(const TTextIndexParams& params) {
    RequireOpen();
    auto copy = std::make_unique<TTextIndexParams>();
    copy->StopWords.LanguageId = languageId_;
    copy->StopWords.SortId = sortId_;
    // Duplicate handling and sorting are set before the words go in, so a word the caller lists
    // twice is kept once.
    copy->StopWords.SetDuplicates(platform::rtl::TDuplicates::dupIgnore);
    copy->StopWords.SetSorted(true);
    for (int i = 0; i < params.StopWords.Count(); ++i) copy->StopWords.Add(params.StopWords.Strings(i));
    copy->SpaceChars = params.SpaceChars;
    copy->IncludeChars = params.IncludeChars;
    textParams_ = std::move(copy);
    textParamsLoaded_ = true;
    textParamsChanged_ = true;
    textParamsDefaults_ = false;
}

void TDataCursor::WriteTextIndexParams() {
    WriteCachedChanges();
    // Only parameters given through SetTextIndexParams are written. Loading clears
    // textParamsChanged_, so defaults that were merely loaded do not reach the file from here.
    if (!textParamsChanged_ || !textParams_ || !table_ || readOnly_) return;
    LockTableForWrite();
    // Gives the write lock back if writing or flushing throws. Dismiss comes just before the
    // ordinary unlock, so the lock is not released twice.
    TOnFailure unlock([&] { UnlockTableForWrite(); });
    {
        TCursorIndexScope scope(*this);
        scope.Use(SysTextSlot);
        table_->IndexFile().WriteTextIndexParams(this, *textParams_);
    }
    FlushChanges(/*index=*/true, /*data=*/false);
    // Cleared only after the flush succeeded; after a failure the parameters still count as
    // changed.
    textParamsChanged_ = false;
    unlock.Dismiss();
    UnlockTableForWrite();
}

TTextIndexParams ResolveTextIndexParams(const TTextIndexOptions& options, const TTextIndexParams& base,
                                        uint16_t languageId, uint16_t sortId) {
    TTextIndexParams result;
    result.StopWords.LanguageId = languageId;
    result.StopWords.SortId = sortId;
    result.StopWords.SetDuplicates(platform::rtl::TDuplicates::dupIgnore);
    result.StopWords.SetSorted(true);
    // A list that is present but empty differs from no list: the first gives a table without stop
    // words, the second copies those of base. The character sets have no such distinction, because
    // an empty one means the set of base.
    if (options.StopWords) {
        for (const std::string& w : *options.StopWords) result.StopWords.Add(w);
    } else {
        for (int i = 0; i < base.StopWords.Count(); ++i) result.StopWords.Add(base.StopWords.Strings(i));
    }
    const TCharSet none;
    result.SpaceChars = options.SpaceChars == none ? base.SpaceChars : options.SpaceChars;
    result.IncludeChars = options.IncludeChars == none ? base.IncludeChars : options.IncludeChars;
    return result;
}

// ---- Words ----

void TDataCursor::ExtractTextWords(std::string_view text, bool wildcards, TLanguageStringList& words) {
    // Needed before the split, which reads textParams_ directly.
    LoadTextIndexParams();
    words.LanguageId = languageId_;
    words.SortId = sortId_;
    words.SetSorted(true);
    ExtractWords(text.data(), text.size(), words, wildcards, /*counting=*/true, textParams_->IncludeChars,
                 textParams_->SpaceChars);
}

std::vector<uint8_t> TDataCursor::TextIndexKey(int field, std::string_view word, int32_t recordId) const {
    std::vector<uint8_t> key(TextIndexKeySize, 0);
    // Field 5, word "cat" and record id 9 give 1 in byte 0, the field number in bytes 1 and 2,
    // "CAT" in bytes 3 to 5, zeros up to byte 63 and the id from byte 64. The field and word come
    // first, so the entries of one word in one field lie together whatever their record.
    key[0] = 1;
    WordToKey(static_cast<uint16_t>(field), &key[1]);
    const std::string upper = UpperCaseLocaleStr(languageId_, sortId_, word);
    // Longer words are cut here, on insertion and removal alike, so both arrive at the same key.
    std::memcpy(&key[3], upper.data(), std::min<size_t>(upper.size(), MaxTextWordLength));
    IntegerToKey(recordId, &key[64]);
    return key;
}

void TDataCursor::AddWordsToTextIndex(uint16_t field, std::string_view text, int32_t recordNumber,
                                      int32_t recordId) {
    TLanguageStringList words;
    ExtractTextWords(text, /*wildcards=*/false, words);
    TCursorIndexScope scope(*this);
    scope.Use(SysTextSlot);
    for (int i = 0; i < words.Count(); ++i) {
        if (IsTextIndexStopWord(words.Strings(i))) continue;
        // The record id is part of the key, while the record number is what the entry points to.
        InsertKey(TextIndexKey(field, words.Strings(i), recordId).data(), recordNumber);
    }
}

void TDataCursor::RemoveWordsFromTextIndex(uint16_t field, std::string_view text, int32_t recordId) {
    TLanguageStringList words;
    ExtractTextWords(text, /*wildcards=*/false, words);
    TCursorIndexScope scope(*this);
    scope.Use(SysTextSlot);
    for (int i = 0; i < words.Count(); ++i) {
        // AddWordsToTextIndex made no key for a stop word, so there is none to take out.
        if (IsTextIndexStopWord(words.Strings(i))) continue;
        RemoveKey(TextIndexKey(field, words.Strings(i), recordId).data());
    }
}

bool TDataCursor::ReplaceWordsInTextIndex(uint16_t field, std::string_view newText, int32_t recordNumber,
                                          int32_t oldRecordId, int32_t newRecordId, std::string_view oldText) {
    TLanguageStringList next, before;
    ExtractTextWords(newText, /*wildcards=*/false, next);
    ExtractTextWords(oldText, /*wildcards=*/false, before);
    // Under one record id the words both texts hold keep their keys.
    std::vector<bool> keepNext(static_cast<size_t>(next.Count()), false);
    std::vector<bool> keepBefore(static_cast<size_t>(before.Count()), false);
    // The id is part of each key, so a shared word has the same key only while the id stays. With
    // old text "red blue" and new text "blue green" under one id, "blue" is kept, "red" removed
    // and "green" inserted. Under a new id both old words go and both new ones come, leaving out
    // stop words.
    if (oldRecordId == newRecordId) {
        for (int i = 0; i < before.Count(); ++i) {
            int at = 0;
            // Find returns the word's place in next through at, so the word is marked in both
            // lists and neither loop below touches it.
            if (next.Find(before.Strings(i), at)) keepBefore[static_cast<size_t>(i)] = keepNext[static_cast<size_t>(at)] = true;
        }
    }
    bool changed = false;
    TCursorIndexScope scope(*this);
    scope.Use(SysTextSlot);
    for (int i = 0; i < before.Count(); ++i) {
        if (keepBefore[static_cast<size_t>(i)] || IsTextIndexStopWord(before.Strings(i))) continue;
        RemoveKey(TextIndexKey(field, before.Strings(i), oldRecordId).data());
        changed = true;
    }
    for (int i = 0; i < next.Count(); ++i) {
        if (keepNext[static_cast<size_t>(i)] || IsTextIndexStopWord(next.Strings(i))) continue;
        InsertKey(TextIndexKey(field, next.Strings(i), newRecordId).data(), recordNumber);
        changed = true;
    }
    // Stays false when the texts differ only in stop words, since no key moved.
    return changed;
}

// ---- Field texts ----

TDataCursor::TFieldText TDataCursor::TextOfField(int field, const uint8_t* record, bool stored) {
    const TFieldDesc& f = FieldDescriptor(field);
    TFieldText result;
    if (f.FieldType == ftString) {
        // The byte at NullOffset is zero for NULL. The stored flag makes no difference to a
        // string: the caller chooses old or new by the buffer it passes.
        result.Present = record[f.NullOffset] != 0;
        if (result.Present) result.Text = GetFieldString(field, record);
        return result;
    }
    if (f.FieldType != ftBlob) return result;
    // The reference behind the NULL flag has three meanings: negative is an open BLOB's handle
    // negated (-3 is handle 3), 0 is no memo, and positive is the first block in the BLOB file.
    const int32_t ref = le::I32(record + f.NullOffset + 1);
    if (ref < 0) {
        // An open BLOB: its content, or the copy it had when it was opened.
        for (const auto& b : blobs_) {
            if (b.Handle != -ref) continue;
            const TBlobBuffer& blob = *b.Buffer;
            result.Present = true;
            result.OpenChanged = blob.Modified;
            if (stored)
                result.Text.assign(blob.SavedData.begin(), blob.SavedData.begin() + blob.SavedSize);
            else
                result.Text.assign(blob.Data.begin(), blob.Data.end());
            return result;
        }
        return result;
    }
    if (ref == 0) return result;
    TBlobBuffer blob(&table_->BlobFile(), nullptr);
    blob.FirstBlock = ref;
    // The owner sequence follows the four-byte reference. Both must be in the buffer before Read,
    // which takes no arguments.
    blob.OwnerSequence = le::I32(record + f.NullOffset + 5);
    blob.Read();
    result.Present = true;
    result.Text.assign(blob.Data.begin(), blob.Data.end());
    return result;
}

// ---- Records ----

void TDataCursor::AddTextIndexEntries(const uint8_t* record, int32_t recordNumber) {
    if (!HasTextIndex()) return;
    const TIndexDesc text = table_->GetIndexDefinition(SysTextSlot);
    const int32_t id = le::I32(record + SlotRecordId);
    for (int i = 0; i < MaxIndexFields && text.FieldNumbers[i] != 0; ++i) {
        const uint16_t field = text.FieldNumbers[i];
        // FieldDescriptor throws for a number beyond the cursor's fields, so such an entry is
        // passed over.
        if (field > FieldCount()) continue;
        const TFieldText value = TextOfField(field, record, /*stored=*/false);
        if (value.Present) AddWordsToTextIndex(field, value.Text, recordNumber, id);
    }
}

void TDataCursor::AddStoredTextIndexEntries(const uint8_t* image, int32_t recordNumber) {
    if (!HasTextIndex()) return;
    const TIndexDesc text = table_->GetIndexDefinition(SysTextSlot);
    const int32_t id = le::I32(image + SlotRecordId);
    for (int i = 0; i < MaxIndexFields && text.FieldNumbers[i] != 0; ++i) {
        const uint16_t field = text.FieldNumbers[i];
        if (field > FieldCount()) continue;
        TFieldText value;
        try {
            value = TextOfField(field, image, /*stored=*/true);
        } catch (const EKorundEngineError& e) {
            // Raises the error again under its own code through this cursor. Raise does not
            // return, so the value below is used only after a successful read.
            Raise(e.ErrorCode);
        }
        if (value.Present) AddWordsToTextIndex(field, value.Text, recordNumber, id);
    }
}

bool TDataCursor::UpdateTextIndexEntries(const uint8_t* record, const uint8_t* image) {
    if (!HasTextIndex()) return false;
    const TIndexDesc text = table_->GetIndexDefinition(SysTextSlot);
    const int32_t recordNumber = le::I32(image + SlotLink);
    const int32_t oldId = le::I32(image + SlotRecordId);
    const int32_t newId = le::I32(record + SlotRecordId);
    // Any field's change counts: the index header then tells other users.
    bool changed = false;
    for (int i = 0; i < MaxIndexFields && text.FieldNumbers[i] != 0; ++i) {
        const uint16_t field = text.FieldNumbers[i];
        if (field > FieldCount()) continue;
        const TFieldDesc& f = FieldDescriptor(field);
        if (f.FieldType == ftString) {
            const TFieldText before = TextOfField(field, image, /*stored=*/true);
            const TFieldText after = TextOfField(field, record, /*stored=*/false);
            if (!before.Present && !after.Present) continue;
            // A side that is NULL has an empty text, so going from NULL to a value only inserts
            // and going to NULL only removes. With |= the call is made for each field, even once
            // changed is true.
            changed |= ReplaceWordsInTextIndex(field, after.Text, recordNumber, oldId, newId, before.Text);
            continue;
        }
        // A memo: its changed open BLOB against what the table holds; a memo
        // left alone moves its words only when the record id moves.
        const int32_t ref = le::I32(record + f.NullOffset + 1);
        // A positive reference means the memo is not open in this buffer, so under the same id its
        // keys stay and no BLOB is read.
        if (ref > 0 && oldId == newId) continue;
        if (ref == 0 && le::I32(image + f.NullOffset + 1) == 0) continue;
        const TFieldText after = TextOfField(field, record, /*stored=*/false);
        // Opened but not written: the words are the same. What gets past these tests is a written
        // memo, one that was removed, or a record whose id changed.
        if (ref < 0 && !after.OpenChanged && oldId == newId) continue;
        const TFieldText before = TextOfField(field, image, /*stored=*/true);
        changed |= ReplaceWordsInTextIndex(field, after.Text, recordNumber, oldId, newId, before.Text);
    }
    return changed;
}

void TDataCursor::RemoveTextIndexEntries(const uint8_t* image) {
    if (!HasTextIndex()) return;
    const TIndexDesc text = table_->GetIndexDefinition(SysTextSlot);
    const int32_t id = le::I32(image + SlotRecordId);
    for (int i = 0; i < MaxIndexFields && text.FieldNumbers[i] != 0; ++i) {
        const uint16_t field = text.FieldNumbers[i];
        if (field > FieldCount()) continue;
        // The keys were made from the text the table holds, so an open memo gives its copy from
        // opening here, not its edited content, whose words may have no keys yet.
        const TFieldText value = TextOfField(field, image, /*stored=*/true);
        if (value.Present) RemoveWordsFromTextIndex(field, value.Text, id);
    }
}

}  // namespace korund
