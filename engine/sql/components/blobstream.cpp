/*
 * Presents one BLOB field of a dataset's record as a stream, passing reads, writes, size queries
 * and cuts on to the dataset's cursor. The constructor takes the record buffer that fits the
 * dataset's state and opens the BLOB in it; the other methods go on using that buffer together
 * with a position the stream keeps itself. Reading, writing and cutting do nothing while the
 * stream is not open. The destructor settles the outcome: after a change it marks the field
 * modified and sends the field-change event, and it frees the BLOB where no edit still holds it.
 */
#include "engine/sql/components/blobstream.h"

#include <limits>

#include "engine/storage/errors.h"

namespace korund {

using platform::db::TBlobStreamMode;
using platform::db::TDataEvent;
using platform::db::TSeekOrigin;

namespace {
[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }
}  // namespace

TKorundBlobStream::TKorundBlobStream(TField& field, TBlobStreamMode mode)
    : field_(field), dataSet_(dynamic_cast<TKorundDataSet*>(field.DataSet())) {
    if (!dataSet_ || !dataSet_->Handle() || !platform::db::IsBlobType(field.DataType()))
        Fail("Field " + field.DisplayName() + " is not a BLOB field of an engine dataset");
    fieldNo_ = static_cast<uint16_t>(field.FieldNo());
    TDataCursor& cursor = *dataSet_->Handle();
    const TDataSetState state = dataSet_->State();
    // Goes round at most twice: a read that fails with KORUND_KEYORRECDELETED refreshes the
    // dataset and tries again with the buffer fetched anew. The same code on the second try, or
    // when opening for writing, is raised.
    for (int attempt = 0;; ++attempt) {
        record_ = dataSet_->ActiveRecordBuffer();
        if (!record_) return;
        // In the filter and old-value states the buffer is not the edited record, so the field's
        // Modified says nothing about a BLOB open in it.
        if (state != TDataSetState::dsFilter && state != TDataSetState::dsOldValue && field.Modified) {
            opened_ = true;  // open from a write earlier in this edit
            break;
        }
        int rc;
        int32_t size = 0;
        if (mode != TBlobStreamMode::bmRead) {
            if (field.ReadOnly) Fail("Field " + field.DisplayName() + " cannot be modified.");
            if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert)
                Fail("Table is not in edit or insert mode.");
            rc = cursor.OpenBlob(fieldNo_, record_, size, false, 2);
        } else {
            rc = cursor.OpenBlob(fieldNo_, record_, size, false, 1);
        }
        if (rc == KORUND_KEYORRECDELETED && mode == TBlobStreamMode::bmRead && attempt == 0) {
            dataSet_->Refresh();
            continue;
        }
        if (rc) RaiseFieldError(static_cast<uint16_t>(rc), cursor.TableName(), field.FieldName());
        opened_ = true;
        break;
    }
    // bmWrite starts from an empty BLOB and counts as a change at once, so closing the stream
    // without writing anything still clears the field.
    if (mode == TBlobStreamMode::bmWrite) {
        cursor.TruncateBlob(fieldNo_, record_, 0);
        modified_ = true;
    }
}

TKorundBlobStream::~TKorundBlobStream() {
    if (!opened_) return;
    try {
        // Has to come before the test below: a field just marked Modified keeps its BLOB open for
        // the edit.
        if (modified_) field_.Modified = true;
        const TDataSetState state = dataSet_->State();
        if (state == TDataSetState::dsFilter || state == TDataSetState::dsOldValue || !field_.Modified)
            dataSet_->Handle()->FreeBlob(fieldNo_, record_);
        if (modified_) dataSet_->DataEvent(TDataEvent::deFieldChange, &field_);
    } catch (const std::exception& e) {
        platform::db::HandleApplicationException(e);
    }
}

int32_t TKorundBlobStream::Read(void* buffer, int32_t count) {
    if (!opened_ || count <= 0) return 0;
    int32_t read = 0;
    const int rc = dataSet_->Handle()->ReadBlob(fieldNo_, record_, read, count, static_cast<uint8_t*>(buffer), position_);
    // Meeting the end is no error: the position moves by what was read, so a short count goes back
    // to the caller.
    if (rc == 0 || rc == KORUND_ENDOFBLOB) {
        position_ += read;
        return read;
    }
    if (rc == KORUND_INVALIDBLOBOFFSET) return 0;
    RaiseError(static_cast<uint16_t>(rc));
}

int32_t TKorundBlobStream::Write(const void* buffer, int32_t count) {
    if (!opened_ || count <= 0) return 0;
    const int rc =
        dataSet_->Handle()->WriteBlob(fieldNo_, record_, count, static_cast<const uint8_t*>(buffer), position_);
    if (rc) RaiseFieldError(static_cast<uint16_t>(rc), dataSet_->Handle()->TableName(), field_.FieldName());
    position_ += count;
    modified_ = true;
    return count;
}

int64_t TKorundBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent) target += position_;
    // The offset is added to the size: -10 on a BLOB of 100 bytes gives position 90.
    if (origin == TSeekOrigin::soEnd) target += Size();
    // The engine's positions are 32-bit: a target beyond them stays where
    // the engine can address it.
    target = std::clamp<int64_t>(target, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    position_ = static_cast<int32_t>(target);
    return position_;
}

int64_t TKorundBlobStream::Size() {
    if (!opened_) return 0;
    int32_t size = 0;
    dataSet_->Handle()->GetBlobSize(fieldNo_, record_, size);
    return size;
}

void TKorundBlobStream::Truncate() {
    if (!opened_) return;
    // Seek can leave a negative position, which cuts at 0 here.
    dataSet_->Handle()->TruncateBlob(fieldNo_, record_, std::max(position_, 0));
    modified_ = true;
}

}  // namespace korund
