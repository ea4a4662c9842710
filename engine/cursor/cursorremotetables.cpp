// Table definitions through a remote cursor: creating a table, emptying it,
// adding and deleting indexes and the text-index parameters are requests;
// the server does the work on its own cursor.
#include <algorithm>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/remoteclient.h"
#include "engine/storage/requestcodes.h"

namespace korund {

namespace {

// Stop words (a count of -1: none given), then the two sets as the strings
// of their members.
void WriteTextIndexOptions(TRemoteClient& client, const TTextIndexOptions& options) {
    if (options.StopWords) {
        // A list that is given but empty goes as 0 and so differs from an absent one; two words go
        // as 2, word, word. RemoteLoadTextIndexParams reads the same layout back.
        client.WriteRequestI32(static_cast<int32_t>(options.StopWords->size()));
        for (const std::string& word : *options.StopWords) client.WriteRequestText(word);
    } else {
        client.WriteRequestI32(-1);
    }
    client.WriteRequestText(CharSetToString(options.SpaceChars));
    client.WriteRequestText(CharSetToString(options.IncludeChars));
}

}  // namespace

// The part that creating and restructuring a table have in common. The order of the writes is the
// wire format, so the callers put their own items before or after it, never between.
void TDataCursor::WriteTableDefinition(const TTableDefinition& def, const TTextIndexOptions& textIndex) {
    TRemoteClient& client = Client();
    client.WriteRequestU16(def.LanguageId);
    client.WriteRequestU16(def.SortId);
    client.WriteRequestU16(def.UserMajorVersion);
    client.WriteRequestU16(def.UserMinorVersion);
    client.WriteRequestFlag(def.Encrypted);
    client.WriteRequestText(def.Password);
    client.WriteRequestText(def.Description);
    client.WriteRequestU16(static_cast<uint16_t>(def.BlobBlockSize));
    client.WriteRequestU16(static_cast<uint16_t>(def.Fields.size()));
    for (const TFieldDesc& f : def.Fields) {
        const auto image = f.ToBytes();
        client.WriteRequestData(image.data(), image.size());
    }
    // Counts the secondary indexes only. With three of them the byte is 3 and four index images
    // follow, the primary first.
    client.WriteRequestU8(static_cast<uint8_t>(def.Secondaries.size()));
    auto writeIndex = [&](const TIndexDesc& index) {
        const auto image = index.ToBytes();
        client.WriteRequestData(image.data(), image.size());
    };
    writeIndex(def.Primary);
    for (const TIndexDesc& index : def.Secondaries) writeIndex(index);
    // For an older server the definition ends with the last secondary index, and the caller's next
    // item follows directly.
    if (Session()->ServerVersion >= FlatArgumentsServerVersion) {
        writeIndex(def.TextIndex);
        WriteTextIndexOptions(client, textIndex);
    }
}

void TDataCursor::RemoteCreateTable(const TTableDefinition& def, bool overwrite, bool primaryOptional,
                                    const TTextIndexOptions& textIndex) {
    // The cursor need not be open: the table is named by its text and flags, and no item of the
    // reply is read.
    BeginCursorRequest(REQUEST_CREATETABLE, false);
    TRemoteClient& client = Client();
    client.WriteRequestText(tableName_);
    client.WriteRequestFlag(inMemory_);
    client.WriteRequestFlag(temporary_);
    WriteTableDefinition(def, textIndex);
    client.WriteRequestFlag(primaryOptional);
    client.WriteRequestFlag(overwrite);
    SendCursorRequest();
}

void TDataCursor::RemoteRestructureTable(const TRestructureDefinition& request) {
    // The server does the work; its progress and the data it would lose
    // come back as call-backs while the reply is awaited.
    BeginCursorRequest(REQUEST_RESTRUCTURETABLE, false);
    TRemoteClient& client = Client();
    client.WriteRequestText(tableName_);
    client.WriteRequestFlag(inMemory_);
    WriteTableDefinition(request.Table, request.TextIndex);
    client.WriteRequestFlag(request.Format.PrimaryOptional);
    client.WriteRequestI32(request.LastAutoIncValue);
    client.WriteRequestFlag(request.NoBackup);
    // Tells the server which of the two call-backs are set on this cursor.
    client.WriteRequestFlag(static_cast<bool>(RestructureProgressCallback));
    client.WriteRequestFlag(static_cast<bool>(DataLostCallback));
    SendCursorRequest();
}

// Serves several requests that name a table, chosen by the code. The new name is sent for renaming
// and backup and ignored for any other code.
void TDataCursor::RemoteDropTable(uint16_t code, std::string_view newName) {
    BeginCursorRequest(code, false);
    TRemoteClient& client = Client();
    client.WriteRequestText(tableName_);
    client.WriteRequestFlag(inMemory_);
    if (code == REQUEST_RENAMETABLE || code == REQUEST_BACKUPTABLE) client.WriteRequestText(newName);
    SendCursorRequest();
}

void TDataCursor::RemoteEmptyTable() {
    BeginCursorRequest(REQUEST_EMPTYTABLE, false);
    SendCursorRequest();
    ReadCursorState();
}

void TDataCursor::RemoteAddIndex(const TIndexDesc& definition) {
    BeginCursorRequest(REQUEST_ADDSECONDARYINDEX, true);
    TRemoteClient& client = Client();
    const auto image = definition.ToBytes();
    client.WriteRequestData(image.data(), image.size());
    // Sent as an item of its own beside the definition's image.
    client.WriteRequestFlag(definition.Temporary);
    SendCursorRequest();
    // The state must be read first: ReloadRemoteIndexes takes whatever is left in the block as the
    // index header, and unread state items would be mistaken for it.
    ReadCursorState();
    ReloadRemoteIndexes();
}

void TDataCursor::RemoteDeleteIndex(std::string_view name) {
    BeginCursorRequest(REQUEST_DELETEINDEX, true);
    TRemoteClient& client = Client();
    client.WriteRequestText(name);
    client.WriteRequestFlag(true);  // the slot's gap closed
    SendCursorRequest();
    // The index number comes before the cursor state in this reply, so it is read here and used
    // only at the end.
    const std::string_view index = ReadBlockItem();
    if (index.size() != 1) RaiseFrameError();
    ReadCursorState();
    ReloadRemoteIndexes();
    // Comes after the reload, which loads the old current index again; the number the server sent
    // thus has the last word. The cast keeps numbers above 127 from turning negative where char is
    // signed.
    LoadRemoteIndex(static_cast<uint8_t>(index[0]));
}

void TDataCursor::ReloadRemoteIndexes() {
    // The index header as the server has it now follows the cursor state
    // (the definitions of the indexes changed); the current index stays.
    if (BlockBytesLeft() == 0) return;
    const std::string_view header = ReadBlockItem();
    // A header of another size raises before a byte of the kept one is overwritten.
    if (header.size() != remote_->IndexHeader.Bytes.size()) RaiseFrameError();
    std::copy(header.begin(), header.end(), remote_->IndexHeader.Bytes.begin());
    // The number is unchanged but the header bytes are new, so the index is loaded again from
    // them.
    LoadRemoteIndex(indexNumber_);
}

void TDataCursor::RemoteLoadTextIndexParams(TTextIndexParams& params) {
    // Such a server gets no request; the defaults are worked out here from the table's language
    // and sort ids.
    if (Session()->ServerVersion < FlatArgumentsServerVersion) {
        GetDefaultTextIndexParams(params, languageId_, sortId_);
        return;
    }
    BeginCursorRequest(REQUEST_TEXTINDEXPARAMS, false);
    SendCursorRequest();
    const int32_t count = AsI32(ReadBlockItem());
    // A count of -1 passes and, like 0, makes the loop run zero times; -2 or less raises.
    if (count < -1) RaiseFrameError();
    for (int32_t i = 0; i < count; ++i) {
        const std::string_view word = ReadBlockItem();
        // The word is a view of the reply item, so the list gets a string of its own. Words are
        // added to what params already holds.
        params.StopWords.Add(std::string(word));
    }
    // The two sets follow even when no stop words came, in the order WriteTextIndexOptions writes
    // them, and replace those in params.
    params.SpaceChars = StringToCharSet(ReadBlockItem());
    params.IncludeChars = StringToCharSet(ReadBlockItem());
}

}  // namespace korund
