// The table's data header through a cursor, open or closed, and the values
// callers read from it.
#include "engine/cursor/datacursor.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/errors.h"
#include "engine/storage/filehandler.h"

namespace korund {

// An open table answers from its header in memory. Otherwise the header is read straight from the
// data file, without opening the table.
TDataHeader TDataCursor::GetTableHeader() {
    if (IsRemote()) return RemoteGetTableHeader();
    if (open_ && table_) return table_->GetDataHeader();
    if (!database_) Raise(KORUND_NOCURRREC);
    // The data file is opened for this one read and closed again.
    TDataTable names(database_);
    // This table object is never opened; it serves to form the data file's name.
    names.SetTableName(tableName_);
    names.SetInMemory(inMemory_);
    TFileHandler file;
    file.SetFileName(names.FileNameWithExt(DataFileExt));
    file.SetInMemory(inMemory_);
    file.Open();
    TDataHeader header;
    file.Seek(soFromBeginning, 0);
    file.Read(header.Bytes.data(), DataHeaderSize);
    file.Close();
    // The layout of another version cannot be relied on, so the version byte alone is passed on
    // and the rest is zero. This comes before the password check, which would read fields of that
    // layout.
    if (header.Version() != DataFileVersion) {
        const uint8_t version = header.Version();
        header = TDataHeader{};
        header.Bytes[dho::Version] = version;
        return header;
    }
    if (header.Encrypted()) RequirePassword(header.Password());
    return header;
}

int32_t TDataCursor::GetLastAutoInc() {
    if (open_ && table_) return table_->GetLastAutoIncValue();
    return GetTableHeader().LastAutoInc();
}

int32_t TDataCursor::GetBlobBlockSize() {
    if (open_ && table_) return table_->BlobBlockSize();
    // A header that holds 0 stands for the default block size, so the result can be used as a
    // block length.
    const int32_t size = GetTableHeader().BlobBlockSize();
    return size == 0 ? DefaultBlobBlockSize : size;
}

// The room for data in one block is what its block header leaves.
int32_t TDataCursor::GetBlobBlockDataSize() { return GetBlobBlockSize() - BlockHeaderSize; }

// This and the getters below ask the open table first and fall back on GetTableHeader, which may
// read the file and require the password.
uint16_t TDataCursor::GetLocaleLanguage() {
    if (open_ && table_) return table_->LocaleLanguageId();
    return GetTableHeader().LanguageId();
}

uint16_t TDataCursor::GetLocaleSubLanguage() {
    if (open_ && table_) return table_->LocaleSortId();
    return GetTableHeader().SortId();
}

uint16_t TDataCursor::GetUserMajorVersion() {
    if (open_ && table_) return table_->UserMajorVersion();
    return GetTableHeader().UserMajor();
}

uint16_t TDataCursor::GetUserMinorVersion() {
    if (open_ && table_) return table_->UserMinorVersion();
    return GetTableHeader().UserMinor();
}

}  // namespace korund
