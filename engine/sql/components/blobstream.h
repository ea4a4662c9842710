#pragma once
// The stream over one BLOB field of the current record of a dataset
// component. A stream for writing opens the field's BLOB for the edit; the
// BLOB stays open (and the field Modified) until the record is posted or
// cancelled.
#include <cstdint>

#include "engine/sql/components/datasetcomponent.h"
#include "platform/db/stream.h"

namespace korund {

class TKorundBlobStream : public platform::db::TStream {
public:
    // The field must be a BLOB field of a TKorundDataSet. Without a record
    // the stream stays closed. "Field %s cannot be modified." and "Table is
    // not in edit or insert mode." for writing where that is not allowed.
    TKorundBlobStream(TField& field, platform::db::TBlobStreamMode mode);
    ~TKorundBlobStream() override;
    TKorundBlobStream(const TKorundBlobStream&) = delete;
    TKorundBlobStream& operator=(const TKorundBlobStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // No bounds are checked; from the end counts from the BLOB's size.
    int64_t Seek(int64_t offset, platform::db::TSeekOrigin origin) override;
    int64_t Size() override;
    // Cuts the BLOB at the position.
    void Truncate();
    bool Opened() const { return opened_; }

private:
    TField& field_;
    TKorundDataSet* dataSet_;
    uint8_t* record_ = nullptr;
    uint16_t fieldNo_ = 0;
    bool opened_ = false;
    bool modified_ = false;
    int32_t position_ = 0;
};

}  // namespace korund
