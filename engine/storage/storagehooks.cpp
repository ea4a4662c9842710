/*
 * Gives the table files their shared helpers: default checks of locales and value texts, the
 * semaphore locks between processes, and a process-wide store of large buffers. Readers and
 * writers exclude each other through byte ranges of the file: a reader holds one random byte, a
 * writer the whole range that contains all of them. Buffers pass through KeepFileBuffer into the
 * store and come back through TakeFileBuffer, both under one mutex. GrowFileBuffer uses the two
 * together, trading a buffer that is too small for a kept one.
 */
#include "engine/storage/storagehooks.h"

#include <limits>
#include <mutex>
#include <random>

#include "engine/storage/blockshelf.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/filehandler.h"
#include "platform/os/clock.h"
#include "engine/storage/literals.h"
#include "engine/storage/locales.h"

namespace korund {

bool ITableOwner::IsLocaleInstalled(uint16_t languageId, uint16_t sortId) const {
    return languageId == 0 || IsValidLocaleId(MakeLCID(languageId, sortId));
}

namespace {

// Only the text is raised to upper case, so the word must be given in capitals. The change covers
// a to z alone and depends on no locale: "true" matches "TRUE".
bool SameWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]);
        if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
        if (a != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

}  // namespace

bool ITableOwner::IsValidFieldValueText(std::string_view text, uint8_t fieldType) const {
    // An empty text passes for every type, before the type is looked at.
    if (text.empty()) return true;
    switch (fieldType) {
        case ftString:
        case ftBytes:
        case ftVarBytes:
            return true;
        case ftDate:
            return SameWord(text, "CURRENT_DATE") || IsValidDateText(text);
        case ftTime:
            return SameWord(text, "CURRENT_TIME") || IsValidTimeText(text);
        case ftTimeStamp:
            // A time stamp also takes a date or a time alone, as a word or as a value.
            return SameWord(text, "CURRENT_TIMESTAMP") || SameWord(text, "CURRENT_DATE") ||
                   SameWord(text, "CURRENT_TIME") || IsValidDateText(text) || IsValidDateTimeText(text) ||
                   IsValidTimeText(text);
        case ftBoolean:
            return SameWord(text, "TRUE") || SameWord(text, "FALSE");
        case ftSmallInt:
            return IsValidSmallIntText(text);
        case ftWord:
            return IsValidWordText(text);
        case ftInteger:
            return IsValidIntegerText(text);
        case ftLargeInt:
            return IsValidLargeIntText(text);
        case ftFloat:
            return IsValidFloatText(text);
        case ftBCD:
            return IsValidCurrencyText(text);
        // Types without a check of their own accept any text.
        default:
            return true;
    }
}

// Each thread has its own generator, so no lock is needed. Slot 0 must not occur: its byte,
// 4294967295, lies just behind the writer's region, which ends at 4294967294, and would not keep a
// writer out. Slots 1 to 65535 fall on bytes 4294967294 down to 4294901760, all inside it.
uint16_t RandomReadSlot() {
    thread_local std::minstd_rand generator{std::random_device{}()};
    uint16_t slot = static_cast<uint16_t>(generator() & 0xFFFF);
    return slot == 0 ? 1 : slot;
}

bool LockSemaphoreWriteRegion(TFileHandler& file) {
    for (int attempt = 1; attempt <= SemaphoreAttempts; ++attempt) {
        if (file.LockRegion(true, SemaphoreRegionOffset, SemaphoreRegionLength)) return true;
        // No wait follows the last attempt, so a failing call sleeps 32766 times 3 ms, about 98
        // seconds in all.
        if (attempt < SemaphoreAttempts) platform::os::Sleep(SemaphoreWaitMs);
    }
    return false;
}

bool UnlockSemaphoreWriteRegion(TFileHandler& file) {
    return file.LockRegion(false, SemaphoreRegionOffset, SemaphoreRegionLength);
}

bool LockSemaphoreReadSlot(TFileHandler& file, uint16_t& slot) {
    for (int attempt = 1; attempt <= SemaphoreAttempts; ++attempt) {
        // A new draw avoids waiting for a byte that is already taken; a writer blocks every slot,
        // and then only the waiting helps. The caller's slot is set only on success and is needed
        // again for the unlock.
        uint16_t s = RandomReadSlot();
        if (file.LockRegion(true, ReadSlotBase - s, 1)) {
            slot = s;
            return true;
        }
        if (attempt < SemaphoreAttempts) platform::os::Sleep(SemaphoreWaitMs);
    }
    return false;
}

bool UnlockSemaphoreReadSlot(TFileHandler& file, uint16_t slot) {
    // LockSemaphoreReadSlot never hands out 0, so 0 means that there is nothing to unlock.
    if (slot == 0) return false;
    return file.LockRegion(false, ReadSlotBase - slot, 1);
}

namespace fileio {

THandlerSection::THandlerSection(TFileHandler& file) : file_(file) { file_.EnterSection(); }

THandlerSection::~THandlerSection() { file_.LeaveSection(); }

namespace {

// Buffers worth keeping, how many and how much room in all.
constexpr size_t KeptBufferMinimum = 64 * 1024;
constexpr size_t KeptBufferCount = 16;
constexpr size_t KeptBufferBytes = 32 * 1024 * 1024;
// Half the total, 16 MiB, so that no single buffer can fill the store alone.
constexpr size_t KeptBufferLargest = KeptBufferBytes / 2;

// Lock guards both other members. Bytes is the sum of the capacities, not the sizes, and must
// change together with the list.
struct TKeptBuffers {
    std::mutex Lock;
    std::vector<std::vector<uint8_t>> Buffers;
    size_t Bytes = 0;
};

TKeptBuffers& KeptBuffers() {
    // Without a destructor run at exit, a static object that gives back its buffer late still
    // finds the store.
    static TKeptBuffers* kept = new TKeptBuffers;  // lives to the end of the process
    return *kept;
}

}  // namespace

void GrowFileBuffer(std::vector<uint8_t>& buffer, size_t size, bool overwritten) {
    // Rounds up to whole steps: 1 gives 4096, 4096 stays, 4097 gives 8192.
    const size_t rounded = (size + 4095) / 4096 * 4096;
    if (buffer.size() >= rounded) return;
    if (buffer.capacity() < rounded && rounded >= KeptBufferMinimum) {
        // A kept buffer of that room has its pages in memory already: a
        // buffer growing run by run would fault in fresh ones each time.
        std::vector<uint8_t> room = TakeFileBuffer(rounded, overwritten);
        // The store returns an empty buffer when none is large enough; the resize below then does
        // the work alone.
        if (room.capacity() >= rounded) {
            // Kept with its size, it need not be set again up to there.
            if (room.size() >= buffer.size())
                std::copy(buffer.begin(), buffer.end(), room.begin());
            else
                room.assign(buffer.begin(), buffer.end());
            // After the swap room holds the old memory, which is kept in turn or freed if its
            // capacity is outside the limits.
            buffer.swap(room);
            KeepFileBuffer(room);
        }
    }
    // Zeroes only what lies behind the current size. A kept buffer taken with its old size may
    // already reach this far and is then left unset, as overwritten allows.
    if (buffer.size() < rounded) buffer.resize(rounded, 0);
}

void EmptyFileBuffer(std::vector<uint8_t>& buffer) {
    if (buffer.capacity() < KeptBufferMinimum)
        buffer.clear();
    else
        KeepFileBuffer(buffer);
}

void KeepFileBuffer(std::vector<uint8_t>& buffer) {
    // Moved out first, so the caller's buffer is empty on every return. Being declared before the
    // lock guard, a refused buffer is freed after the mutex is released.
    std::vector<uint8_t> gone = std::move(buffer);
    buffer.clear();
    const size_t room = gone.capacity();
    if (room < KeptBufferMinimum || room > KeptBufferLargest) return;
    // Its size stays for a buffer taken to be overwritten (TakeFileBuffer).
    TKeptBuffers& kept = KeptBuffers();
    std::vector<uint8_t> dropped;
    std::lock_guard<std::mutex> hold(kept.Lock);
    // When full, a larger buffer takes the place of smaller ones: the large
    // ones come from fresh mappings of the heap, the small ones seldom.
    while (!kept.Buffers.empty() &&
           (kept.Buffers.size() >= KeptBufferCount || kept.Bytes + room > KeptBufferBytes)) {
        size_t smallest = 0;
        for (size_t i = 1; i < kept.Buffers.size(); ++i)
            if (kept.Buffers[i].capacity() < kept.Buffers[smallest].capacity()) smallest = i;
        // Gives up once everything left is at least as large. With 15, 15 and 1 MiB kept and 4 MiB
        // coming in, the 1 MiB buffer goes, 34 MiB would still exceed the bound, and the new
        // buffer is freed too.
        if (kept.Buffers[smallest].capacity() >= room) return;
        dropped = std::move(kept.Buffers[smallest]);
        // Takes back the mark set on keeping before the memory returns to the heap. The capacity
        // must be subtracted before the swap below empties the vector.
        KORUND_SHELF_UNPOISON(dropped.data(), dropped.capacity());
        kept.Bytes -= dropped.capacity();
        kept.Buffers.erase(kept.Buffers.begin() + static_cast<std::ptrdiff_t>(smallest));
        std::vector<uint8_t>().swap(dropped);
    }
    kept.Bytes += room;
    // Done while gone still owns the memory; the move into the list hands over the same block.
    KORUND_SHELF_POISON(gone.data(), room);
    kept.Buffers.push_back(std::move(gone));
}

std::vector<uint8_t> TakeFileBuffer(size_t minimum, bool keepSize) {
    TKeptBuffers& kept = KeptBuffers();
    std::lock_guard<std::mutex> hold(kept.Lock);
    // The smallest that holds the minimum: the larger ones stay for the
    // buffers that grow to their size (a journal asking for any room would
    // otherwise take the room an index's commit writes then faults in anew).
    size_t at = kept.Buffers.size();
    for (size_t i = 0; i < kept.Buffers.size(); ++i)
        if (kept.Buffers[i].capacity() >= minimum &&
            (at == kept.Buffers.size() || kept.Buffers[i].capacity() < kept.Buffers[at].capacity()))
            at = i;
    // The index one past the end means that no kept buffer fits. Among equal capacities the first
    // found wins, and a minimum of 0 yields the smallest one.
    if (at == kept.Buffers.size()) return {};
    std::vector<uint8_t> buffer = std::move(kept.Buffers[at]);
    kept.Buffers.erase(kept.Buffers.begin() + static_cast<std::ptrdiff_t>(at));
    kept.Bytes -= buffer.capacity();
    // Must come before the caller touches the bytes. The clear below drops the size but leaves the
    // capacity, which is what the buffer was chosen for.
    KORUND_SHELF_UNPOISON(buffer.data(), buffer.capacity());
    if (!keepSize) buffer.clear();
    return buffer;
}

void RaiseFileError(const ITableOwner* owner, std::string_view fileName, uint16_t code, std::string_view field,
                    std::string_view index) {
    // RaiseError does not return, so the second call is reached only without an owner; it puts the
    // file name in the place of the table name.
    if (owner) RaiseError(code, {}, {}, owner->DatabaseName(), owner->TableName(), field, index);
    RaiseError(code, {}, {}, {}, fileName, field, index);
}

// A file without an owner never forces a flush.
bool ForceBufferFlush(const ITableOwner* owner) { return owner && owner->StorageSettings().ForceBufferFlush; }

}  // namespace fileio

}  // namespace korund
