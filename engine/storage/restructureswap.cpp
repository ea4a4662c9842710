#include "engine/storage/restructureswap.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/storage/baseroutines.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/datatable.h"
#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "engine/storage/oslayer.h"
#include "engine/storage/steps.h"
#include "platform/os/faultpoints.h"
#include "platform/os/file.h"
#include "platform/os/nativefile.h"
#include "platform/os/paths.h"

namespace korund {

namespace os = platform::os;

namespace {

constexpr char IntentMagic[8] = {'K', 'O', 'R', 'U', 'N', 'D', 'R', 'S'};
constexpr uint8_t IntentVersion = 1;
constexpr size_t PhaseOffset = 9;
constexpr size_t IntentSize = 16;
constexpr uint8_t DeleteBackupsFlag = 1;

struct TIntent {
    uint8_t Phase = 1;
    uint8_t Flags = 0;
    uint8_t Files = 0;
    bool Old(int i) const { return (Files >> i) & 1; }
    bool New(int i) const { return (Files >> (3 + i)) & 1; }
};

uint32_t Checksum(const uint8_t* bytes) {
    uint8_t copy[IntentSize - 4];
    std::memcpy(copy, bytes, sizeof copy);
    copy[PhaseOffset] = 0;
    return static_cast<uint32_t>(crc32(0L, copy, static_cast<uInt>(sizeof copy)));
}

std::array<uint8_t, IntentSize> Encode(const TIntent& intent) {
    std::array<uint8_t, IntentSize> b{};
    std::memcpy(b.data(), IntentMagic, sizeof IntentMagic);
    b[8] = IntentVersion;
    b[PhaseOffset] = intent.Phase;
    b[10] = intent.Flags;
    b[11] = intent.Files;
    const uint32_t crc = Checksum(b.data());
    for (int k = 0; k < 4; ++k) b[12 + k] = static_cast<uint8_t>(crc >> (8 * k));
    return b;
}

bool Decode(const uint8_t* b, int64_t n, TIntent& intent) {
    if (n < static_cast<int64_t>(IntentSize) || std::memcmp(b, IntentMagic, sizeof IntentMagic) != 0 ||
        b[8] != IntentVersion || (b[PhaseOffset] != 1 && b[PhaseOffset] != 2))
        return false;
    uint32_t crc = 0;
    for (int k = 0; k < 4; ++k) crc |= static_cast<uint32_t>(b[12 + k]) << (8 * k);
    if (crc != Checksum(b)) return false;
    intent.Phase = b[PhaseOffset];
    intent.Flags = b[10];
    intent.Files = b[11];
    return true;
}

struct TNames {
    std::array<std::string, 3> Current, Backup, Staged;
    std::string Intent;
};

TNames NamesOf(const std::string& dataFileName) {
    static constexpr std::array<const char*, 3> exts = {DataFileExt, IndexFileExt, BlobFileExt};
    static constexpr std::array<const char*, 3> backups = {DataBackupExt, IndexBackupExt, BlobBackupExt};
    TNames n;
    for (int i = 0; i < 3; ++i) {
        n.Current[i] = ReplaceFileExt(dataFileName, DataFileExt, exts[i]);
        n.Backup[i] = ReplaceFileExt(dataFileName, DataFileExt, backups[i]);
        n.Staged[i] = ReplaceFileExt(dataFileName, DataFileExt, RestructureStagedExts[i]);
    }
    n.Intent = ReplaceFileExt(dataFileName, DataFileExt, RestructureIntentExt);
    return n;
}

bool Exists(const std::string& name) { return GetFileList().FileExists(name, false); }

void Move(const std::string& from, const std::string& to) {
    const int32_t r = GetFileList().RenameFile(from, false, to);
    if (r < 0) RaiseTableError(static_cast<uint16_t>(-r), from);
}

void Remove(const std::string& name) {
    if (!Exists(name)) return;
    const int32_t r = GetFileList().DeleteFile(name, false);
    if (r < 0) RaiseTableError(static_cast<uint16_t>(-r), name);
}

[[noreturn]] void RaiseOS(const std::string& name) { RaiseTableError(LastOSEngineError(), name); }

void SyncFolder(const std::string& name) {
    const std::optional<os::NativePath> native = os::ResolvePath(name);
    if (native && !os::SyncFolderOf(native->Bytes())) RaiseOS(name);
}

// Step 5: the old files to their backups, the new ones in. A new file still
// beside the table means that the file of the table's name is still the old
// one. Each step is done at most once, so this finishes a run that stopped
// anywhere in it.
void ForwardMoves(const TNames& n, const TIntent& intent) {
    for (int i = 0; i < 3; ++i) {
        const bool oldInPlace = intent.Old(i) && (!intent.New(i) || Exists(n.Staged[i]));
        if (oldInPlace && Exists(n.Current[i])) Move(n.Current[i], n.Backup[i]);
    }
    for (int i = 0; i < 3; ++i)
        if (intent.New(i) && Exists(n.Staged[i])) Move(n.Staged[i], n.Current[i]);
}

void DeleteBackups(const TNames& n, const TIntent& intent) {
    if (intent.Flags & DeleteBackupsFlag)
        for (int i = 0; i < 3; ++i)
            if (intent.Old(i)) Remove(n.Backup[i]);
}

// Step 5 taken back while the backups are all there: the new files beside
// the table again, the old ones in their place.
void Backward(const TNames& n, const TIntent& intent) {
    for (int i = 0; i < 3; ++i)
        if (intent.New(i) && !Exists(n.Staged[i]) && Exists(n.Current[i])) Move(n.Current[i], n.Staged[i]);
    for (int i = 0; i < 3; ++i)
        if (intent.Old(i) && Exists(n.Backup[i]) && !Exists(n.Current[i])) Move(n.Backup[i], n.Current[i]);
}

void RemoveStaged(const TNames& n) {
    for (const std::string& s : n.Staged) Remove(s);
}

// Deletes the intent file that f holds (a fault point of its own).
void DeleteIntent(os::File& f, const std::string& name) {
    if (!os::PassFaultPoint(os::FaultPoint::Delete, name)) RaiseOS(name);
    f.SetDeleteOnClose(true);
    if (!f.Close()) RaiseOS(name);
}

void WritePhase(os::File& f, const std::string& name, uint8_t phase, bool durable) {
    if (f.WriteAt(static_cast<int64_t>(PhaseOffset), &phase, 1) != 1) RaiseOS(name);
    if (durable && !f.Flush()) RaiseOS(name);
}

}  // namespace

void SwapRestructuredFiles(const TRestructureSwap& swap) {
    const TNames n = NamesOf(swap.Current[0]);
    for (int i = 0; i < 3; ++i) {
        Remove(n.Backup[i]);
        Remove(n.Staged[i]);
    }
    TIntent intent;
    intent.Flags = swap.DeleteBackups ? DeleteBackupsFlag : 0;
    for (int i = 0; i < 3; ++i) {
        if (Exists(swap.Current[i])) intent.Files |= static_cast<uint8_t>(1 << i);
        if (!swap.New[i].empty() && Exists(swap.New[i])) intent.Files |= static_cast<uint8_t>(1 << (3 + i));
    }
    os::File f = os::File::CreateNew(n.Intent, os::Share::Exclusive);
    if (!f) RaiseOS(n.Intent);
    {
        // Until phase 2 the old table is untouched: a failure takes back the
        // moved new files (their temporary names are the caller's to clean).
        TOnFailure undo([&] {
            for (int i = 0; i < 3; ++i)
                if (intent.New(i) && Exists(n.Staged[i]) && !Exists(swap.New[i])) Move(n.Staged[i], swap.New[i]);
            DeleteIntent(f, n.Intent);
        });
        const std::array<uint8_t, IntentSize> bytes = Encode(intent);
        if (f.WriteAt(0, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) RaiseOS(n.Intent);
        if (swap.Durable) {
            if (!f.Flush()) RaiseOS(n.Intent);
            SyncFolder(n.Intent);
        }
        // The data file last: while any new file is still in the private
        // directory, its data file is there too, so that a clean-up of the
        // stopped process's work files takes all of them or none.
        for (int i : {1, 2, 0})
            if (intent.New(i)) Move(swap.New[i], n.Staged[i]);
        if (swap.Durable) SyncFolder(n.Intent);
        WritePhase(f, n.Intent, 2, swap.Durable);
        undo.Dismiss();
    }
    try {
        ForwardMoves(n, intent);
    } catch (...) {
        // Back to the old files while that can be done; otherwise the intent
        // file stays and the next use of the table finishes the swap.
        try {
            Backward(n, intent);
            WritePhase(f, n.Intent, 1, swap.Durable);
            for (int i = 0; i < 3; ++i)
                if (intent.New(i) && Exists(n.Staged[i])) Move(n.Staged[i], swap.New[i]);
            DeleteIntent(f, n.Intent);
        } catch (...) {
            f.Close();
        }
        throw;
    }
    // The new table is in place. Backups that cannot be deleted now go at
    // the next use of the table: the intent file stays for it.
    try {
        DeleteBackups(n, intent);
        if (swap.Durable) SyncFolder(n.Intent);
        DeleteIntent(f, n.Intent);
    } catch (const EKorundEngineError&) {
        f.Close();
    }
}

TLeftRestructure SettleLeftRestructure(const std::string& dataFileName) {
    const std::string intentName = ReplaceFileExt(dataFileName, DataFileExt, RestructureIntentExt);
    if (!os::DiskFileExists(intentName)) return TLeftRestructure::None;
    os::File f = os::File::Open(intentName, os::Access::ReadWrite, os::Share::Exclusive);
    if (!f) {
        const uint32_t err = os::GetLastError();
        if (err == os::ERROR_SHARING_VIOLATION || err == os::ERROR_LOCK_VIOLATION) return TLeftRestructure::Busy;
        if (err == os::ERROR_FILE_NOT_FOUND || err == os::ERROR_PATH_NOT_FOUND) return TLeftRestructure::None;
        RaiseOS(intentName);
    }
    const TNames n = NamesOf(dataFileName);
    uint8_t bytes[IntentSize] = {};
    TIntent intent;
    const int64_t got = f.ReadAt(0, bytes, sizeof bytes);
    if (Decode(bytes, got, intent)) {
        if (intent.Phase == 1) {
            RemoveStaged(n);
        } else {
            ForwardMoves(n, intent);
            DeleteBackups(n, intent);
            SyncFolder(intentName);
        }
    }
    DeleteIntent(f, intentName);
    return TLeftRestructure::Settled;
}

TLeftRestructure SettleLeftRestructure(TDataDirectory* database, std::string_view table, bool inMemory) {
    if (inMemory || !database || database->IsRemote()) return TLeftRestructure::None;
    return SettleLeftRestructure(TDataTable::TableFileName(database, table, false, DataFileExt));
}

TLeftRestructure TRestructureLook::Settle(TDataDirectory* database, std::string_view table, bool inMemory) {
    if (inMemory || !database || database->IsRemote()) return TLeftRestructure::None;
    if (database != database_ || table != table_ || database->DirectoryPath() != directory_) {
        database_ = database;
        directory_ = database->DirectoryPath();
        table_ = std::string(table);
        dataFile_ = TDataTable::TableFileName(database, table, false, DataFileExt);
        intent_ = os::ListedNameOf(ReplaceFileExt(dataFile_, DataFileExt, RestructureIntentExt));
    }
    if (intent_ && os::ListedAsMissing(*intent_, &listing_)) return TLeftRestructure::None;
    listing_ = 0;
    return SettleLeftRestructure(dataFile_);
}

}  // namespace korund
