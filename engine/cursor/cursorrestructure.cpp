// Restructuring a table: a new definition is carried out the cheapest way
// that reaches it. Changes of names, descriptions and value texts rewrite the
// stored definitions; changed indexes or text-index parameters rebuild the
// changed indexes from the records, their keys sorted and built into the
// trees bottom-up (the index file is backed up first and restored when the
// rebuild stops; without a backup to keep, the table's journal takes the
// rebuild back); anything else copies every record into a new table in the
// session's private directory, converting values, builds its indexes the
// same way and then swaps the new files into the old table's place
// (restructureswap.h: a stop at any moment leaves the old or the new table).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/convert.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/indexkeys.h"
#include "engine/cursor/slotscan.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "engine/storage/restructureswap.h"
#include "engine/storage/steps.h"
#include "engine/storage/usepin.h"

namespace korund {

// The call-backs of one restructure: the data-lost question, which may stop
// it or stop being asked, and the progress in percent.
struct TDataCursor::TRestructureRun {
    TDataCursor& Cursor;
    bool StopAsking = false;
    bool Stopped = false;
    int LastPercent = 0;
    int Step = 100;

    // Whether to go on.
    bool Ask(TDataLossCause cause, std::string_view context) {
        if (StopAsking || !Cursor.DataLostCallback) return true;
        bool go = true, stopAsking = false;
        Cursor.DataLostCallback(Cursor, cause, context, go, stopAsking);
        if (stopAsking) StopAsking = true;
        if (!go) Stopped = true;
        return go;
    }
    // A record that a unique key already holds: lost only with the caller's
    // consent; without a call-back to ask, the restructure is refused.
    bool AskKeyViolation(std::string_view index) {
        if (!StopAsking && !Cursor.DataLostCallback) {
            if (!RefusedIndex) RefusedIndex = std::string(index);
            Stopped = true;
            return false;
        }
        return Ask(TDataLossCause::dlKeyViolation, index);
    }
    // The index whose key violation stopped the restructure.
    std::optional<std::string> RefusedIndex{};
    void Progress(int32_t done, int32_t total) {
        const int percent = total > 0 ? static_cast<int>(static_cast<int64_t>(done) * 100 / total) : 100;
        if (percent < LastPercent + Step) return;
        LastPercent = percent;
        if (Cursor.RestructureProgressCallback) Cursor.RestructureProgressCallback(Cursor, static_cast<uint16_t>(percent));
    }
    void Finish() {
        if (LastPercent == 100) return;
        LastPercent = 100;
        if (Cursor.RestructureProgressCallback) Cursor.RestructureProgressCallback(Cursor, 100);
    }
};

namespace {

// Errors of the files themselves (damaged, unreadable, unwritable, full):
// they end the restructure instead of costing a record.
bool IsFileFault(uint16_t code) {
    return (code >= KORUND_HEADERCORRUPT && code <= KORUND_INDEXCORRUPT) ||
           (code >= KORUND_READERR && code <= KORUND_FILENOACCESS) || code == KORUND_TABLEFULL ||
           (code >= KORUND_OSENOENT && code <= KORUND_OSUNKNOWN);
}

bool SameText(std::string_view a, std::string_view b) {
    return UpperCaseLocaleStr(0, 0, a) == UpperCaseLocaleStr(0, 0, b);
}

TFieldDesc WithPhysicalSize(TFieldDesc f) {
    SetFieldPhysicalSize(f);
    SetFieldPhysicalScale(f);
    return f;
}

// What makes the stored values of a field differ: a change here needs a copy.
bool FieldDefinitionChanged(const TFieldDesc& next, uint16_t nextNumber, const TFieldDesc& old) {
    return nextNumber != old.FieldNo || next.FieldType != old.FieldType || next.SubType != old.SubType ||
           next.PhysicalSize != old.PhysicalSize || next.PhysicalScale != old.PhysicalScale ||
           next.Required != old.Required || next.CharCase != old.CharCase ||
           !SameText(next.DefaultValue, old.DefaultValue) || !SameText(next.MinValue, old.MinValue) ||
           !SameText(next.MaxValue, old.MaxValue);
}

// The keys an index holds differ (its name does not count).
bool IndexDefinitionChanged(const TIndexDesc& next, const TIndexDesc& old) {
    return next.KeySize != old.KeySize || next.FieldCount != old.FieldCount || next.Descending != old.Descending ||
           next.CaseInsensitive != old.CaseInsensitive || next.Unique != old.Unique ||
           next.Compression != old.Compression || next.FieldNumbers != old.FieldNumbers ||
           next.FieldDescending != old.FieldDescending;
}

bool TextIndexFieldsChanged(const TIndexDesc& next, const TIndexDesc& old) {
    return next.FieldCount != old.FieldCount || next.FieldNumbers != old.FieldNumbers;
}

bool SameTextIndexParams(const TTextIndexParams& a, const TTextIndexParams& b, uint16_t languageId,
                         uint16_t sortId) {
    return LanguageStringListsEqual(languageId, sortId, &a.StopWords, &b.StopWords) && a.SpaceChars == b.SpaceChars &&
           a.IncludeChars == b.IncludeChars;
}

// Whether a converted value still says what the old one said: converted
// back, it must give the old value again (a cut string, a number beyond the
// new type, a lost time of day all fail here).
bool ValueKept(const TFieldDesc& from, const uint8_t* original, const TFieldDesc& to, const uint8_t* converted) {
    if (from.FieldType == to.FieldType) {
        if (from.FieldType == ftString) return strnlen(reinterpret_cast<const char*>(original), ConvertBufferSize) <= to.Size;
        if (from.FieldType != ftBytes && from.FieldType != ftVarBytes) return true;
        for (size_t i = to.PhysicalSize; i < from.PhysicalSize; ++i)
            if (original[i] != 0) return false;
        return true;
    }
    uint8_t back[ConvertBufferSize];
    std::memcpy(back, converted, ConvertBufferSize);
    if (!ConvertFieldValue(to.FieldType, to.PhysicalSize, back, from.PhysicalScale, from.PhysicalSize,
                           from.FieldType))
        return false;
    auto asFloat = [](const TFieldDesc& f, const uint8_t* value) {
        uint8_t work[ConvertBufferSize] = {};
        std::memcpy(work, value, f.PhysicalSize);
        ConvertFieldValue(f.FieldType, f.PhysicalSize, work, 0, 8, ftFloat);
        double d = 0;
        std::memcpy(&d, work, sizeof d);
        return d;
    };
    switch (from.FieldType) {
        case ftString:
            return std::strncmp(reinterpret_cast<const char*>(original), reinterpret_cast<const char*>(back),
                                ConvertBufferSize) == 0;
        case ftFloat:
        case ftBCD: {
            const double a = asFloat(from, original), b = asFloat(from, back);
            return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a));
        }
        default: return std::memcmp(original, back, from.PhysicalSize) == 0;
    }
}

// The table's files under their names and their backup names.
struct TTableFiles {
    std::string Data, Index, Blob;
    std::string Name(int i) const { return i == 0 ? Data : i == 1 ? Index : Blob; }
};

TTableFiles FilesOf(TDataDirectory* database, std::string_view table, bool inMemory, bool backup) {
    TDataTable probe(database);
    probe.SetTableName(table);
    probe.SetInMemory(inMemory);
    return {probe.FileNameWithExt(backup ? DataBackupExt : DataFileExt),
            probe.FileNameWithExt(backup ? IndexBackupExt : IndexFileExt),
            probe.FileNameWithExt(backup ? BlobBackupExt : BlobFileExt)};
}

void MoveFile(const std::string& from, const std::string& to, bool inMemory) {
    const int32_t r = GetFileList().RenameFile(from, inMemory, to);
    if (r < 0) RaiseTableError(static_cast<uint16_t>(-r), from);
}

void DeleteFileIfThere(const std::string& name, bool inMemory) {
    if (!GetFileList().FileExists(name, inMemory)) return;
    const int32_t r = GetFileList().DeleteFile(name, inMemory);
    if (r < 0) RaiseTableError(static_cast<uint16_t>(-r), name);
}

// An in-memory table's new files take the old names (no backups are kept;
// nothing outlives the process): a move that fails puts the old ones back.
void MoveInMemoryFiles(const TTableFiles& current, const TTableFiles& backups, const TTableFiles& created) {
    std::vector<int> backedUp, movedIn;
    TOnFailure putBack([&] {
        for (int i : movedIn) GetFileList().DeleteFile(current.Name(i), true);
        for (int i : backedUp) GetFileList().RenameFile(backups.Name(i), true, current.Name(i));
    });
    for (int i = 0; i < 3; ++i) {
        DeleteFileIfThere(backups.Name(i), true);
        if (!GetFileList().FileExists(current.Name(i), true)) continue;
        MoveFile(current.Name(i), backups.Name(i), true);
        backedUp.push_back(i);
    }
    for (int i = 0; i < 3; ++i) {
        if (!GetFileList().FileExists(created.Name(i), true)) continue;
        MoveFile(created.Name(i), current.Name(i), true);
        movedIn.push_back(i);
    }
    putBack.Dismiss();
    for (int i : backedUp) DeleteFileIfThere(backups.Name(i), true);
}

// Reads slot n of table into image (size bytes), which stays empty when the
// slot holds a deleted record; false when the slot cannot be read.
bool ReadLiveImage(TDataTable& table, int32_t n, size_t size, std::vector<uint8_t>& image) {
    TRecord* raw = nullptr;
    if (!table.ReadRecord(nullptr, n, raw)) return false;
    TUsePtr<TRecord> rec(raw);
    if (!rec->IsDeleted()) image.assign(rec->GetBuffer(), rec->GetBuffer() + size);
    return true;
}


// The records the unique indexes refuse among their sorted keys, in record
// order, each with the caller's consent (as inserts in record order would
// refuse them): a record goes when a record before it that stays holds its
// key in one of the indexes; the first such index is named. Empty when the
// run stops.
template <class TRun>
std::vector<int32_t> RefusedByUniqueKeys(TDataCursor& cursor, const std::vector<uint8_t>& slots,
                                         std::vector<TIndexKeys>& keys,
                                         const std::vector<std::optional<std::string>>& names,
                                         TRun& run) {
    struct TMember {
        int32_t Record;
        uint32_t Index;
        uint32_t Run;
    };
    std::vector<TMember> members;
    std::vector<std::vector<char>> taken(keys.size());
    {
        TCursorIndexScope scope(cursor);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!names[i]) continue;
            scope.Use(slots[i]);
            keys[i].ForEachEqualRun([&](const int32_t* records, size_t count) {
                const auto id = static_cast<uint32_t>(taken[i].size());
                taken[i].push_back(0);
                for (size_t k = 0; k < count; ++k) members.push_back({records[k], static_cast<uint32_t>(i), id});
            });
        }
    }
    std::vector<int32_t> refused;
    if (members.empty()) return refused;
    std::sort(members.begin(), members.end(), [](const TMember& a, const TMember& b) {
        return a.Record != b.Record ? a.Record < b.Record : a.Index < b.Index;
    });
    for (size_t i = 0; i < members.size();) {
        size_t j = i;
        const TMember* by = nullptr;
        for (; j < members.size() && members[j].Record == members[i].Record; ++j)
            if (!by && taken[members[j].Index][members[j].Run]) by = &members[j];
        if (!by) {
            for (size_t k = i; k < j; ++k) taken[members[k].Index][members[k].Run] = 1;
        } else if (run.AskKeyViolation(*names[by->Index])) {
            refused.push_back(members[i].Record);
        } else {
            refused.clear();
            return refused;
        }
        i = j;
    }
    return refused;
}

}  // namespace

void TDataCursor::SetTableProperties(std::string_view password, std::string_view description, int32_t lastAutoInc,
                                     uint16_t userMajor, uint16_t userMinor) {
    RequireOpen();
    table_->SetTableProperties(password, description, lastAutoInc, userMajor, userMinor);
}

int TDataCursor::GetProgressStep() const { return Session() ? Session()->GetProgressPercentStep() : 100; }

void TDataCursor::RestructureTable(const TRestructureDefinition& request) {
    WriteCachedChanges();
    RequireClosed();
    RequireExclusive();
    RequireWritable();
    if (!database_) Raise(KORUND_NOCURRREC);
    if (request.LastAutoIncValue < -1) Raise(KORUND_FLDLIMIT);
    if (IsRemote()) return RemoteRestructureTable(request);
    // The new definition by positions: where each field comes from, and the
    // index field lists turned from field numbers into positions.
    TTableDefinition def = request.Table;
    std::vector<uint16_t> origin(def.Fields.size(), 0);
    std::map<uint16_t, uint16_t> positionOf;
    for (size_t i = 0; i < def.Fields.size(); ++i) {
        const uint16_t number = def.Fields[i].FieldNo;
        origin[i] = number;
        if (number != 0 && !positionOf.emplace(number, static_cast<uint16_t>(i + 1)).second)
            Raise(KORUND_INVALIDFLDTYPE, def.Fields[i].Name);
    }
    auto toPositions = [&](TIndexDesc& index) {
        for (uint16_t& f : index.FieldNumbers) {
            if (f == 0) continue;
            const auto it = positionOf.find(f);
            if (it == positionOf.end()) Raise(KORUND_OUTOFRANGE, std::to_string(f), index.Name);
            f = it->second;
        }
    };
    toPositions(def.Primary);
    for (TIndexDesc& s : def.Secondaries) toPositions(s);
    toPositions(def.TextIndex);
    CheckTableDefinition(def, request.Format);
    if (def.BlobBlockSize == 0) def.BlobBlockSize = DefaultBlobBlockSize;

    Open();
    TOnFailure closeAgain([&] { Close(true); });
    LoadTextIndexParams();
    const TTextIndexParams params = ResolveTextIndexParams(request.TextIndex, *textParams_, def.LanguageId, def.SortId);
    const int32_t lastAutoInc = request.LastAutoIncValue == -1 ? table_->GetLastAutoIncValue() : request.LastAutoIncValue;
    for (size_t i = 0; i < origin.size(); ++i)
        if (origin[i] > FieldCount()) origin[i] = 0;
    TRestructureRun run{*this};
    run.Step = GetProgressStep();

    // The cheapest way there.
    bool copy = def.Encrypted != table_->IsEncrypted() || def.BlobBlockSize != table_->BlobBlockSize() ||
                def.LanguageId != languageId_ || def.SortId != sortId_ ||
                static_cast<int>(def.Fields.size()) != FieldCount();
    for (size_t i = 0; !copy && i < def.Fields.size(); ++i)
        copy = FieldDefinitionChanged(WithPhysicalSize(def.Fields[i]), origin[i], fields_[i]);
    if (copy) {
        CopyIntoNewTable(def, origin, params, lastAutoInc, request, run);
        if (run.RefusedIndex) Raise(KORUND_KEYVIOL, {}, *run.RefusedIndex);
        closeAgain.Dismiss();
        Close();
        run.Finish();
        return;
    }
    bool rebuild = static_cast<int>(def.Secondaries.size()) != table_->IndexCount() ||
                   (def.Primary.FieldCount > 0 && HasDefaultPrimaryIndex()) ||
                   !SameTextIndexParams(params, *textParams_, languageId_, sortId_);
    if (!rebuild && !(HasDefaultPrimaryIndex() && def.Primary.FieldCount == 0))
        rebuild = IndexDefinitionChanged(def.Primary, table_->GetIndexDefinition(0));
    for (size_t i = 0; !rebuild && i < def.Secondaries.size(); ++i)
        rebuild = IndexDefinitionChanged(def.Secondaries[i], table_->GetIndexDefinition(static_cast<int>(i + 1)));
    if (!rebuild) rebuild = TextIndexFieldsChanged(def.TextIndex, table_->GetIndexDefinition(SysTextSlot));
    if (rebuild) {
        RebuildIndexes(def, params, lastAutoInc, request, run);
        if (run.RefusedIndex) Raise(KORUND_KEYVIOL, {}, *run.RefusedIndex);
    } else {
        RestructureDefinitions(def, lastAutoInc);
    }
    closeAgain.Dismiss();
    Close();
    run.Finish();
}

void TDataCursor::RestructureDefinitions(const TTableDefinition& def, int32_t lastAutoInc) {
    WriteCachedChanges();
    // The table's descriptors change below: until they are loaded again, the
    // cursor reads those it had.
    fields_.Own();
    TDataFile& data = table_->DataFile();
    for (size_t i = 0; i < def.Fields.size(); ++i) data.SetFieldDefinition(static_cast<int>(i + 1), def.Fields[i]);
    if (!HasDefaultPrimaryIndex()) SetIndexNameAndFields(0, def.Primary);
    for (size_t i = 0; i < def.Secondaries.size(); ++i)
        SetIndexNameAndFields(static_cast<uint8_t>(i + 1), def.Secondaries[i]);
    SetTableProperties(def.Password, def.Description, lastAutoInc, def.UserMajorVersion, def.UserMinorVersion);
    FlushChanges(/*index=*/true, /*data=*/true);
    LoadDescriptors();
}

bool TDataCursor::RebuildIndexes(const TTableDefinition& def, const TTextIndexParams& params, int32_t lastAutoInc,
                                 const TRestructureDefinition& request, TRestructureRun& run, bool restorable) {
    // A rebuild that stops or fails leaves the index file as it was. When no
    // backup is to be kept, the table's journal takes the rebuild back: what
    // came before is committed first, and nothing commits before the new
    // definitions do (a process stopped in between leaves the journal, which
    // the next opener rolls back). Otherwise, and for in-memory tables (which
    // keep no journal), the index file is copied to its backup first.
    const bool journalled = restorable && request.NoBackup && !inMemory_ && !table_->InTransactionMode() &&
                            table_->Journal() && table_->Journal()->Attached();
    if (journalled) {
        table_->FlushBuffers(/*trim=*/false, /*forceDataHeader=*/false, /*forceIndexHeader=*/false,
                             /*forceBlobHeader=*/false, /*forceOSFlush=*/false);
    } else if (restorable) {
        table_->BackupIndexFile();
    }
    auto takeBack = [&] {
        if (journalled) table_->UndoCommit();
        else if (restorable) table_->RestoreIndexFile(/*skipCopy=*/false, /*deleteBackup=*/true);
    };
    TIndexFile& file = table_->IndexFile();
    std::vector<uint8_t> rebuilt;
    bool textRebuilt = false;
    {
        TOnFailure restore([&] {
            takeBack();
            table_->DiscardBuffers(/*trim=*/true, /*rereadHeaders=*/true);
        });
        auto drop = [&](uint8_t slot) {
            SetCurrentIndex(slot);
            if (file.RootPage(slot) != 0) Tree().FreeTree();
        };
        // Indexes beyond the new count go, from the highest down.
        for (int slot = table_->IndexCount(); slot > static_cast<int>(def.Secondaries.size()); --slot) {
            drop(static_cast<uint8_t>(slot));
            file.DeleteIndexDefinition(slot, true);
        }
        // The primary index.
        const bool defaultBefore = HasDefaultPrimaryIndex();
        if (def.Primary.FieldCount == 0) {
            if (!defaultBefore) {
                drop(0);
                file.SetNoPrimaryKey(true);
            }
        } else if (defaultBefore || IndexDefinitionChanged(def.Primary, file.GetIndexDefinition(0))) {
            if (!defaultBefore) drop(0);
            file.SetNoPrimaryKey(false);
            file.SetIndexDefinition(0, def.Primary);
            rebuilt.push_back(0);
        }
        // The secondary indexes that stay but differ, then the new ones.
        const int kept = table_->IndexCount();
        for (int slot = 1; slot <= kept; ++slot) {
            const TIndexDesc& next = def.Secondaries[static_cast<size_t>(slot - 1)];
            if (!IndexDefinitionChanged(next, file.GetIndexDefinition(slot))) continue;
            drop(static_cast<uint8_t>(slot));
            file.SetIndexDefinition(slot, next);
            rebuilt.push_back(static_cast<uint8_t>(slot));
        }
        for (size_t i = static_cast<size_t>(kept); i < def.Secondaries.size(); ++i)
            rebuilt.push_back(static_cast<uint8_t>(file.AddSecondaryIndex(def.Secondaries[i], fields_.List())));
        // The text index, when its fields or its parameters change.
        const TIndexDesc stored = file.GetIndexDefinition(SysTextSlot);
        TIndexDesc text = stored;
        text.Name = SysTextIndexName;
        text.FieldCount = def.TextIndex.FieldCount;
        text.FieldNumbers = def.TextIndex.FieldNumbers;
        text.KeySize = text.FieldCount > 0 ? TextIndexKeySize : 0;
        if (TextIndexFieldsChanged(text, stored) || !SameTextIndexParams(params, *textParams_, languageId_, sortId_)) {
            drop(SysTextSlot);
            file.SetIndexDefinition(SysTextSlot, text);
            SetTextIndexParams(params);
            textRebuilt = text.FieldCount > 0;
        }
        SetCurrentIndex(0);

        // Every record into the rebuilt indexes. A record whose key a unique
        // index already holds goes only with the caller's consent, and only
        // when the rebuild has finished: a rebuild that stops leaves the data
        // file as it was.
        std::vector<int32_t> doomed;
        const int32_t slots = table_->SlotCount();
        // The keys are gathered in record order, sorted and built into the
        // empty trees bottom-up (every page written once); the records a
        // unique index refuses are found among the runs of equal keys once
        // every key is in. Keys beyond the memory bound wait in run files.
        bool empty = true;
        for (uint8_t slot : rebuilt) empty = empty && file.RootPage(slot) == 0;
        const bool sorted = empty && !rebuilt.empty();
        std::vector<TIndexKeys> gathered;
        std::vector<size_t> keyAt(rebuilt.size() + 1, 0);
        // The names of the unique indexes (none for the others).
        std::vector<std::optional<std::string>> uniqueNames(rebuilt.size());
        {
            TCursorIndexScope scope(*this);
            for (size_t i = 0; i < rebuilt.size(); ++i) {
                scope.Use(rebuilt[i]);
                keyAt[i + 1] = keyAt[i] + std::max<size_t>(index_->KeySize, SysDeletedKeySize);
                if (index_->Unique) uniqueNames[i] = index_->Name;
                if (!sorted) continue;
                gathered.emplace_back(index_->KeySize, languageId_ == 0, index_->Descending != 0);
                gathered.back().SpillTo(table_->StorageSettings().PrivateDirectory, inMemory_, table_->IsEncrypted(),
                                        MaxSortedIndexKeyBytes / rebuilt.size());
                gathered.back().Reserve(static_cast<size_t>(std::max(table_->IndexFile().RecordCount(), 0)));
            }
        }
        std::vector<uint8_t> keys(keyAt.back());
        // One index scope for the whole walk: an index definition is loaded
        // again only when the walk moves to another index.
        TCursorIndexScope scope(*this);
        auto use = [&](uint8_t slot) {
            if (indexNumber_ != slot) scope.Use(slot);
        };
        auto take = [&](int32_t n, const uint8_t* image) {
            if (image) {
                try {
                    for (size_t i = 0; i < rebuilt.size(); ++i) {
                        use(rebuilt[i]);
                        BuildKey(image, &keys[keyAt[i]]);
                        if (!sorted && index_->Unique && KeyExists(&keys[keyAt[i]]))
                            Raise(KORUND_KEYVIOL, {}, index_->Name);
                    }
                    for (size_t i = 0; i < rebuilt.size(); ++i) {
                        if (sorted) {
                            if (!gathered[i].Add(&keys[keyAt[i]], n)) continue;
                            use(rebuilt[i]);
                            gathered[i].Spill(*this);
                            continue;
                        }
                        use(rebuilt[i]);
                        InsertKey(&keys[keyAt[i]], n);
                    }
                    if (textRebuilt) AddStoredTextIndexEntries(image, n);
                } catch (const EKorundEngineError& e) {
                    if (IsFileFault(e.ErrorCode)) throw;
                    if (e.ErrorCode == KORUND_KEYVIOL) {
                        if (run.AskKeyViolation(e.ErrorIndexName)) doomed.push_back(n);
                    } else {
                        run.Ask(TDataLossCause::dlOther, {});
                    }
                }
            }
            run.Progress(n, slots);
            return !run.Stopped;
        };
        if (!rebuilt.empty() || textRebuilt) ForEachLiveSlot(*table_, take);
        if (sorted && !run.Stopped) {
            TCursorIndexScope scope(*this);
            for (size_t i = 0; i < gathered.size(); ++i) {
                scope.Use(rebuilt[i]);
                gathered[i].Sort(*this);
            }
            doomed = RefusedByUniqueKeys(*this, rebuilt, gathered, uniqueNames, run);
            for (size_t i = 0; i < gathered.size() && !run.Stopped; ++i) {
                scope.Use(rebuilt[i]);
                TBTree tree = Tree();
                if (doomed.empty()) {
                    gathered[i].Build(tree);
                } else {
                    gathered[i].Build(tree, [&](int32_t n) { return std::binary_search(doomed.begin(), doomed.end(), n); });
                }
                gathered[i] = TIndexKeys(0, true, false);
            }
        }
        if (run.Stopped) {
            // The index file as it was; nothing else was touched.
            restore.Dismiss();
            if (journalled) {
                // What reached the file goes back first, then the caches.
                takeBack();
                table_->DiscardBuffers(/*trim=*/true, /*rereadHeaders=*/true);
            } else {
                table_->DiscardBuffers(/*trim=*/true, /*rereadHeaders=*/true);
                takeBack();
            }
            textParamsChanged_ = false;
            return false;
        }
        for (int32_t n : doomed) RemoveRecordFromIndexes(n, rebuilt, textRebuilt && !sorted);
        RestructureDefinitions(def, lastAutoInc);
        WriteTextIndexParams();
        restore.Dismiss();
    }
    const bool noBackup = request.NoBackup || inMemory_;
    table_->RestoreIndexFile(/*skipCopy=*/true, /*deleteBackup=*/noBackup);
    return true;
}

void TDataCursor::RemoveRecordFromIndexes(int32_t n, const std::vector<uint8_t>& rebuilt, bool textRebuilt) {
    std::vector<uint8_t> image;
    {
        TRecord* raw = nullptr;
        if (!table_->ReadRecord(nullptr, n, raw)) Raise(KORUND_KEYORRECDELETED);
        TUsePtr<TRecord> rec(raw);
        image.assign(rec->GetBuffer(), rec->GetBuffer() + recordSize_);
    }
    const int32_t id = le::I32(image.data() + SlotRecordId);
    {
        TCursorIndexScope scope(*this);
        for (uint8_t slot : MaintainedIndexes()) {
            if (std::find(rebuilt.begin(), rebuilt.end(), slot) != rebuilt.end()) continue;
            scope.Use(slot);
            RemoveKey(BuildKey(image.data()).data());
        }
        scope.Use(SysDeletedSlot);
        ReplaceKey(InternalKey(RecordActive, id).data(), InternalKey(RecordFree, id).data(), n);
    }
    table_->IndexFile().DecRecordCount();
    if (!textRebuilt) RemoveTextIndexEntries(image.data());
    if (table_->HasBlobFields()) FreeRecordBlobsOf(image.data());
    TRecord* raw = nullptr;
    if (!table_->ReadRecord(nullptr, n, raw)) Raise(KORUND_KEYORRECDELETED);
    TUsePtr<TRecord> rec(raw);
    table_->FreeRecord(rec.get());
}

bool TDataCursor::CopyIntoNewTable(const TTableDefinition& def, const std::vector<uint16_t>& origin,
                                   const TTextIndexParams& params, int32_t lastAutoInc,
                                   const TRestructureDefinition& request, TRestructureRun& run) {
    TDataSession* session = Session();
    const bool wasEncrypted = table_->IsEncrypted();
    // The new table, under a name of its own in the private directory.
    std::string tempName = database_->GetTempTableName(inMemory_);
    if (tempName.size() > 4) tempName.resize(tempName.size() - 4);
    // An encrypted new table is opened with its password, which the session
    // knows for as long as the copy takes.
    const std::string password = TrimText(def.Password);
    const bool addPassword = def.Encrypted && session && !session->PasswordExists(password);
    if (addPassword) session->AddPassword(password);
    TOnFailure forgetPassword([&] {
        if (addPassword) session->RemovePassword(password);
    });
    TDataCursor target(database_);
    target.tableName_ = tempName;
    target.exclusive_ = true;
    target.inMemory_ = inMemory_;
    const TTableFiles created = FilesOf(database_, tempName, inMemory_, /*backup=*/false);
    // The new table's files go when the copy stops or fails (whatever of
    // them is still there).
    auto dropCreated = [&] {
        TStepGuard steps;
        steps.Run([&] { target.Close(true); });
        for (int i = 0; i < 3; ++i) steps.Run([&] { DeleteFileIfThere(created.Name(i), inMemory_); });
        return steps;
    };
    TOnFailure dropTarget([&] { dropCreated(); });
    // The new table takes its records without its primary and secondary
    // indexes; they are built when every record is in (in key order, every
    // page written about once) instead of key by key with each record.
    const bool buildIndexes = def.Primary.FieldCount > 0 || !def.Secondaries.empty();
    TTableDefinition bare = def;
    bare.Primary = TIndexDesc{};
    bare.Secondaries.clear();
    {
        TTextIndexOptions text;
        text.StopWords = params.StopWords.ToVector();
        text.SpaceChars = params.SpaceChars;
        text.IncludeChars = params.IncludeChars;
        // The name was taken by an empty data file of its own, which the
        // new table takes over (as a temporary table does): it stays the
        // file this process claimed as its work file.
        target.temporary_ = true;
        target.CreateTable(buildIndexes ? bare : def, /*overwrite=*/true, request.Format, text);
        target.temporary_ = false;
    }
    target.Open();
    target.suppressAutoInc_ = true;
    target.deferFlush_ = true;
    target.SelectIndex(NaturalOrderIndex);

    // Where each old field goes (0: dropped).
    std::vector<int> into(static_cast<size_t>(FieldCount()) + 1, 0);
    for (size_t i = 0; i < origin.size(); ++i)
        if (origin[i] != 0) into[origin[i]] = static_cast<int>(i + 1);
    // The records keep their ids unless a new auto-increment field takes its
    // values from a field that was none: then the ids are checked as they
    // come. Otherwise their internal keys wait and go into the new table's
    // internal index in one pass (a table without BLOBs and a text index
    // then takes its records as slot images).
    bool idsKept = true;
    for (size_t i = 0; i < origin.size(); ++i)
        if (target.FieldDescriptor(static_cast<int>(i + 1)).IsAutoInc())
            idsKept = idsKept && origin[i] != 0 && FieldDescriptor(origin[i]).IsAutoInc();
    target.idsUnique_ = idsKept;
    if (idsKept) target.SetDeferInternalKeys(true);

    std::vector<uint8_t> buffer = target.NewRecordBuffer();
    uint8_t value[ConvertBufferSize];
    uint8_t original[ConvertBufferSize];
    const int32_t slots = table_->SlotCount();
    for (int32_t n = 1; n <= table_->SlotCount() && !run.Stopped; ++n) {
        std::vector<uint8_t> image;
        if (!ReadLiveImage(*table_, n, recordSize_, image)) Raise(KORUND_KEYORRECDELETED);
        if (!image.empty()) {
            target.InitRecord(buffer.data());
            int32_t recordId = le::I32(image.data() + SlotRecordId);
            for (int f = 1; f <= FieldCount() && !run.Stopped; ++f) {
                const TFieldDesc& from = FieldDescriptor(f);
                const int j = into[static_cast<size_t>(f)];
                if (j == 0) {
                    run.Ask(TDataLossCause::dlFieldDropped, from.Name);
                    continue;
                }
                const TFieldDesc& to = target.FieldDescriptor(j);
                if (image[from.NullOffset] == 0) continue;
                if (from.FieldType == ftBlob) {
                    if (to.FieldType != ftBlob) {
                        run.Ask(TDataLossCause::dlConversion, from.Name);
                        continue;
                    }
                    int32_t size = 0;
                    if (OpenBlob(f, image.data(), size, false, 1) != 0) Raise(KORUND_MEMOCORRUPT, from.Name);
                    std::vector<uint8_t> content(static_cast<size_t>(size));
                    int32_t got = 0;
                    if (size > 0 && ReadBlob(f, image.data(), got, size, content.data(), 0) != 0)
                        Raise(KORUND_MEMOCORRUPT, from.Name);
                    FreeBlob(f, image.data());
                    int32_t none = 0;
                    if (target.OpenBlob(j, buffer.data(), none) != 0) Raise(KORUND_MEMOCORRUPT, to.Name);
                    if (size > 0 && target.WriteBlob(j, buffer.data(), size, content.data(), 0) != 0)
                        Raise(KORUND_MEMOCORRUPT, to.Name);
                    continue;
                }
                std::memset(value, 0, sizeof value);
                GetField(f, image.data(), value);
                if (to.IsAutoInc()) {
                    // The record id is the auto-increment value.
                    if (!from.IsAutoInc() && ConvertFieldValue(from.FieldType, from.PhysicalSize, value, 0, 4, ftInteger))
                        recordId = le::I32(value);
                    continue;
                }
                std::memcpy(original, value, sizeof original);
                const bool converted = ConvertFieldValue(from.FieldType, from.PhysicalSize, value, to.PhysicalScale,
                                                         to.PhysicalSize, to.FieldType);
                if (!converted || !ValueKept(from, original, to, value))
                    run.Ask(TDataLossCause::dlConversion, from.Name);
                target.PutField(j, buffer.data(), value);
            }
            if (run.Stopped) break;
            le::PutI32(buffer.data() + SlotRecordId, recordId);
            try {
                target.AppendRecord(buffer.data(), /*reposition=*/false);
            } catch (const EKorundEngineError& e) {
                target.FreeAllBlobs(true);
                if (IsFileFault(e.ErrorCode)) throw;
                if (e.ErrorCode == KORUND_KEYVIOL)
                    run.AskKeyViolation(e.ErrorIndexName);
                else if (e.ErrorCode == KORUND_MINVALERR || e.ErrorCode == KORUND_MAXVALERR ||
                         e.ErrorCode == KORUND_REQDERR)
                    run.Ask(TDataLossCause::dlValidityCheck, e.ErrorFieldName);
                else
                    run.Ask(TDataLossCause::dlOther, {});
            }
            FreeAllBlobs(true);
        }
        run.Progress(n, slots);
    }
    if (!run.Stopped) {
        target.SetDeferInternalKeys(false);
        // The records reach the file before the indexes are built from it.
        target.table_->DataFile().WriteDirtyRecords();
    }
    if (!run.Stopped && buildIndexes) {
        // A record a unique index refuses goes with the caller's consent, as
        // it would have been refused on its way in; the new table's own
        // index file needs no backup (the table goes when the build stops).
        TRestructureDefinition building = request;
        building.NoBackup = true;
        target.FlushChanges(/*index=*/true, /*data=*/true);
        target.LoadTextIndexParams();
        target.RebuildIndexes(def, params, lastAutoInc, building, run, /*restorable=*/false);
    }
    if (run.Stopped) {
        dropTarget.Dismiss();
        forgetPassword.Dismiss();
        if (addPassword) session->RemovePassword(password);
        dropCreated().Rethrow();
        return false;
    }
    target.table_->SetLastAutoIncValue(std::max(lastAutoInc, target.table_->GetLastAutoIncValue()));
    target.Close();
    Close();

    // The old files become backups and the new ones take their names, led
    // by an intent file, so that a process stopped anywhere in between
    // leaves the old or the new table (the next use of it settles which).
    const bool plaintextLeft = def.Encrypted && !wasEncrypted && !request.KeepPlaintextBackups;
    const bool deleteBackups = request.NoBackup || inMemory_ || plaintextLeft;
    const TTableFiles current = FilesOf(database_, tableName_, inMemory_, /*backup=*/false);
    const TTableFiles backups = FilesOf(database_, tableName_, inMemory_, /*backup=*/true);
    if (inMemory_) {
        MoveInMemoryFiles(current, backups, created);
    } else {
        TRestructureSwap swap;
        for (int i = 0; i < 3; ++i) {
            swap.Current[static_cast<size_t>(i)] = current.Name(i);
            swap.Backup[static_cast<size_t>(i)] = backups.Name(i);
            swap.New[static_cast<size_t>(i)] = created.Name(i);
        }
        swap.DeleteBackups = deleteBackups;
        swap.Durable = session && session->ForceBufferFlush();
        SwapRestructuredFiles(swap);
    }
    dropTarget.Dismiss();
    forgetPassword.Dismiss();
    if (addPassword) session->RemovePassword(password);
    return true;
}

}  // namespace korund
