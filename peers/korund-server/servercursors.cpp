// korund-server: the BLOB requests and the further cursor requests, each
// run on the server session's local cursor.
#include "connection.h"

namespace korund_server {

namespace {

// A BLOB's content or a piece of it as a request may ask for.
constexpr int64_t MaxBlobBytes = MaxFrameLength;
// The records of one READRECORDBLOCK reply together.
constexpr size_t MaxRecordBlockBytes = 64u << 20;

// Finds the field whose BLOB reference in the record belongs to a client handle. The 32-bit
// reference follows the field's null byte and holds the negated handle while the BLOB is open:
// handle 3 matches the field that stores -3. Field numbers start at 1. A handle that no BLOB field
// carries raises an error, so a caller gets a usable field number or nothing.
int BlobFieldOfHandle(const TDataCursor& c, const std::vector<uint8_t>& record, int32_t handle) {
    for (int n = 1; n <= c.FieldCount(); ++n) {
        const TFieldDesc& f = c.FieldDescriptor(n);
        if (f.FieldType == ftBlob && le::I32(record.data() + f.NullOffset + 1) == -handle) return n;
    }
    RaiseError(KORUND_INVALIDBLOBHANDLE);
}

}  // namespace

// Applies BLOB contents that the client sent along with a record, writing them into the BLOBs that
// the record buffer has open. The block is optional: a request that ends before it carries none.
// Each entry is a handle, a flag, a size and, for a size above 0, the bytes. An error in a later
// entry leaves the earlier ones written.
void TConnection::TakeClientBlobs(TDataCursor& c, std::vector<uint8_t>& record) {
    if (request_.Remaining() == 0) return;
    const int32_t count = request_.ReadI32();
    if (count < 0 || static_cast<size_t>(count) > TDataCursor::MaxOpenBlobs) RaiseError(KORUND_UNCOMPRESS);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t handle = request_.ReadI32();
        request_.ReadFlag();  // release with the operation: as opened
        const int32_t size = request_.ReadI32();
        if (size < 0 || size > MaxBlobBytes) RaiseError(KORUND_UNCOMPRESS);
        // No data item follows a size of 0. Reading one anyway would take the next entry's bytes
        // and shift the rest of the request.
        const std::string_view data = size > 0 ? request_.ReadItem() : std::string_view();
        if (data.size() != static_cast<size_t>(size)) RaiseError(KORUND_UNCOMPRESS);
        const int field = BlobFieldOfHandle(c, record, handle);
        // The BLOB is cut to the new size before the write, so a longer old content leaves no
        // tail: replacing 10 bytes by 4 truncates to 4 and then writes 4 at offset 0. For size 0
        // the truncation is the whole job.
        if (const int r = c.TruncateBlob(field, record.data(), size); r != 0) RaiseError(static_cast<uint16_t>(r));
        if (size == 0) continue;
        const int r = c.WriteBlob(field, record.data(), size, reinterpret_cast<const uint8_t*>(data.data()), 0);
        if (r != 0) RaiseError(static_cast<uint16_t>(r));
    }
}

// Opens the BLOB and, on success, sends its whole content in the same reply. The record goes back
// too, because the open works on this copy and the client needs the reference as it stands
// afterwards. After a failure the reply ends with the cursor state, so the client must look at the
// result before it reads a content item.
void TConnection::OpenBlob() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    const uint16_t field = request_.ReadU16();
    std::vector<uint8_t> record = ReadRecordItem(c);
    const uint8_t mode = request_.ReadU8();
    request_.ReadFlag();  // the table's descriptors: the cursor's are the same
    const bool release = request_.ReadFlag();
    int32_t size = 0;
    // Mode 1 is passed on as it is; any other byte is taken as mode 2.
    const int result = c.OpenBlob(field, record.data(), size, release, mode == 1 ? 1 : 2);
    reply_.WriteI32(result);
    reply_.WriteItem(record.data(), record.size());
    WriteCursorState(c);
    if (result != 0) return;
    std::vector<uint8_t> content(static_cast<size_t>(size));
    int32_t got = 0;
    c.ReadBlob(field, record.data(), got, size, content.data(), 0);
    // The item is as long as the count that ReadBlob reported, which need not be the size given by
    // the open.
    reply_.WriteItem(content.data(), static_cast<size_t>(got));
}

// Both flags are read and dropped, which keeps the reads in step with the request's layout. The
// record is returned because the call gets it as a writable buffer.
void TConnection::FreeBlob() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    const uint16_t field = request_.ReadU16();
    std::vector<uint8_t> record = ReadRecordItem(c);
    request_.ReadFlag();  // the table's descriptors
    request_.ReadFlag();  // the server flag
    reply_.WriteI32(c.FreeBlob(field, record.data()));
    reply_.WriteItem(record.data(), record.size());
}

void TConnection::FreeAllBlobs() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    c.FreeAllBlobs(request_.ReadFlag());
}

// Reads a piece of a BLOB. The reply is the result code, the byte count and the bytes; if the size
// cannot be found, that error becomes the result and the count stays 0. The record is not sent
// back, as reading leaves it unchanged.
void TConnection::GetBlob() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    const uint16_t field = request_.ReadU16();
    const std::vector<uint8_t> record = ReadRecordItem(c);
    const int32_t offset = request_.ReadI32();
    const int32_t length = request_.ReadI32();
    request_.ReadFlag();  // the table's descriptors
    if (offset < 0 || length < 0) RaiseError(KORUND_INVALIDBLOBLEN);
    int32_t size = 0;
    const int sized = c.GetBlobSize(field, record.data(), size);
    // The length is the client's choice, so the buffer is limited by the BLOB's size: asking for
    // 1000000 bytes of a 10-byte BLOB allocates 10.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(length, size)));
    int32_t count = 0;
    const int result = sized != 0 ? sized : c.ReadBlob(field, record.data(), count, length, bytes.data(), offset);
    reply_.WriteI32(result);
    reply_.WriteI32(count);
    reply_.WriteItem(bytes.data(), static_cast<size_t>(count));
}

// Writes a piece at an offset and returns the engine's result with the record. The length is sent
// apart from the byte item, and the two must agree, since WriteBlob gets the length and a bare
// pointer.
void TConnection::PutBlob() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    const uint16_t field = request_.ReadU16();
    std::vector<uint8_t> record = ReadRecordItem(c);
    const int32_t offset = request_.ReadI32();
    const int32_t length = request_.ReadI32();
    const std::string_view bytes = request_.ReadItem();
    request_.ReadFlag();  // the table's descriptors
    // The sum is formed in 64 bits: offset 2147483647 with length 1 would overflow an int32_t and
    // slip past the limit. A piece ending exactly at MaxBlobBytes is accepted.
    if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > MaxBlobBytes ||
        bytes.size() != static_cast<size_t>(length))
        RaiseError(KORUND_INVALIDBLOBLEN);
    reply_.WriteI32(
        c.WriteBlob(field, record.data(), length, reinterpret_cast<const uint8_t*>(bytes.data()), offset));
    reply_.WriteItem(record.data(), record.size());
}

// The length has the same upper limit as a written BLOB. The engine's refusal travels as the
// result code, while a length out of range raises an error instead of the normal reply.
void TConnection::TruncateBlob() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    const uint16_t field = request_.ReadU16();
    std::vector<uint8_t> record = ReadRecordItem(c);
    const int32_t length = request_.ReadI32();
    request_.ReadFlag();  // the table's descriptors
    if (length < 0 || length > MaxBlobBytes) RaiseError(KORUND_INVALIDBLOBLEN);
    reply_.WriteI32(c.TruncateBlob(field, record.data(), length));
    reply_.WriteItem(record.data(), record.size());
}

// The size follows the result code whether or not the call succeeded, so the reply has a fixed
// layout.
void TConnection::GetBlobSize() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    const uint16_t field = request_.ReadU16();
    const std::vector<uint8_t> record = ReadRecordItem(c);
    request_.ReadFlag();  // the table's descriptors
    int32_t size = 0;
    reply_.WriteI32(c.GetBlobSize(field, record.data(), size));
    reply_.WriteI32(size);
}

// Reads several records from the client's position in one call. The reply holds the result, the
// cursor state after the read, a count and that many record items. The count is read after
// TakeClientPosition, and this order is part of the request's layout.
void TConnection::ReadRecordBlock() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    // The record limit follows from the record size: with 1024-byte records, 67108864 / 1024
    // allows 65536 of them. The max with 1 avoids a division by zero.
    const int32_t most = static_cast<int32_t>(MaxRecordBlockBytes / std::max<size_t>(c.RecordSize(), 1));
    // A count beyond the limit is lowered, not refused, and a negative one becomes 0, so the
    // buffer size below cannot turn huge through a sign conversion.
    int32_t count = std::clamp(request_.ReadI32(), 0, most);
    std::vector<uint8_t> buffers(static_cast<size_t>(count) * c.RecordSize());
    const int result = c.ReadRecordBlock(count, buffers.data());
    reply_.WriteI32(result);
    WriteCursorState(c);
    reply_.WriteI32(count);
    for (int32_t i = 0; i < count; ++i)
        reply_.WriteItem(buffers.data() + static_cast<size_t>(i) * c.RecordSize(), c.RecordSize());
}

void TConnection::CancelRecord() { OpenedCursor(request_.ReadI32()).CancelRecord(); }

// The client's position is taken first, because the unlock concerns the record on which the cursor
// stands. The number read afterwards is handed to the engine unchanged.
void TConnection::WriteUnlockRecord() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    c.UnlockCurrentRecord(request_.ReadI32());
    WriteCursorState(c);
}

void TConnection::FlushBuffers() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    request_.ReadFlag();  // force: the server's cursor writes what it holds
    request_.ReadFlag();  // trim
    const bool data = request_.ReadFlag();
    const bool index = request_.ReadFlag();
    request_.ReadFlag();  // BLOBs
    // The request has the data flag before the index flag, but FlushChanges takes index first.
    // Both are plain bools, so swapping them would compile without a word.
    c.FlushChanges(index, data);
}

void TConnection::Refresh() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    c.Refresh();
    WriteCursorState(c);
}

void TConnection::LockTable() { OpenedCursor(request_.ReadI32()).LockTableForWrite(); }
void TConnection::UnlockTable() { OpenedCursor(request_.ReadI32()).UnlockTableForWrite(); }
void TConnection::TableIsLocked() { reply_.WriteFlag(OpenedCursor(request_.ReadI32()).IsTableLocked()); }
// The reads follow the request's order, cursor handle and then record number. The cursor is not
// moved, so no position or state is exchanged.
void TConnection::RecordIsLocked() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    reply_.WriteFlag(c.IsRecordLocked(request_.ReadI32()));
}
// The answer flag tells the client whether it got the semaphore; the unlock below has nothing to
// report.
void TConnection::LockSemaphore() { reply_.WriteFlag(OpenedCursor(request_.ReadI32()).LockRecordSemaphore()); }
void TConnection::UnlockSemaphore() { OpenedCursor(request_.ReadI32()).UnlockRecordSemaphore(); }

// Makes a second cursor from the client's position and gives it a handle of its own. The session's
// map owns the clone, so it stays until it is taken out of the map or the session ends.
void TConnection::CloneCursor() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    // The copies of the filters keep the handles the client knows.
    std::unique_ptr<TDataCursor> clone = c.CloneCursor();
    // The counter only goes up, so the handle of a freed cursor is not given out again by this
    // path.
    const int32_t handle = ++session_->LastCursor;
    session_->Cursors[handle] = std::move(clone);
    reply_.WriteI32(handle);
}

void TConnection::SuppressAutoInc() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    c.SetSuppressAutoInc(request_.ReadFlag());
}

}  // namespace korund_server

namespace korund_server {

// ---- Filters ----

TFilter* TConnection::FilterOf(TDataCursor& c, int32_t handle) {
    if (handle == 0) return nullptr;
    for (const auto& f : c.Filters())
        if (f->Handle == handle) return f.get();
    RaiseError(KORUND_NOSUCHFILTER);
}

void TConnection::FilterOptimizeLevel() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TFilter* f = FilterOf(c, request_.ReadI32());
    // A level belongs to one filter, so handle 0, which FilterOf lets through as nullptr, is
    // refused here.
    if (!f) RaiseError(KORUND_NOSUCHFILTER);
    reply_.WriteU8(c.GetFilterOptimizeLevel(*f));
}

// Asks the client whether a record passes its callback filter, in the middle of a running request.
// The frame has the callback code, kind byte 1, the record and its number; the reply is a single
// flag. That answer is read through request_, the reader that also served the original request, so
// a handler should have read its own items before it starts work that can end up here.
bool TConnection::AskFilter(const TDataCursor& c, const uint8_t* record, int32_t recordNumber) {
    TFrameWriter frame;
    frame.SetCode(KORUND_REMOTECALLBACK);
    frame.Begin();
    frame.WriteU8(1);
    frame.WriteItem(record, c.RecordSize());
    frame.WriteI32(recordNumber);
    frame.Finish(Compressed());
    bool accepted = false;
    CallBack(frame, [&] { accepted = request_.ReadFlag(); });
    return accepted;
}

// Adds a filter from an expression tree that the client sent in flat form. The length must match
// the item, the cursor must have room for one more filter, and the bytes must load into a tree,
// all before AddFilter is called. The reply gives the new handle and the optimize level.
void TConnection::AddExprFilter() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    const int32_t length = request_.ReadI32();
    const std::string_view flat = request_.ReadItem();
    if (length < 0 || flat.size() != static_cast<size_t>(length)) RaiseError(KORUND_UNCOMPRESS);
    if (c.Filters().size() >= TDataCursor::MaxFilters) RaiseError(KORUND_INTERNALLIMIT);
    TExpTokenPtr tree;
    if (LoadExpressionTree(reinterpret_cast<const uint8_t*>(flat.data()), flat.size(), tree) == 0 || !tree)
        RaiseError(KORUND_INVALIDFILTER);
    request_.ReadFlag();  // owns the expression: the server's filter owns its copy
    const bool afterOthers = request_.ReadFlag();
    const bool largeSet = request_.ReadFlag();
    // The last flag is optional: a request that ends before it counts as false. The test of
    // Remaining must come first to avoid reading past the end.
    const bool estimate = request_.Remaining() > 0 && request_.ReadFlag();
    // From here the filter owns the tree.
    TFilter* f = c.AddFilter(nullptr, std::nullopt, false, false, largeSet, estimate, afterOthers, {},
                             /*ownsExpression=*/true, tree.release());
    // Filter handles are counted per session, not per cursor, so filters added on two cursors get
    // different handles.
    f->Handle = ++session_->LastFilter;
    reply_.WriteI32(f->Handle);
    reply_.WriteU8(f->OptimizeLevel);
}

// Adds a filter that the client evaluates itself: the engine calls the lambda for a record, and
// AskFilter carries the question over the connection. The reply has no optimize level, unlike that
// of an expression filter.
void TConnection::AddCallbackFilter() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    const bool afterOthers = request_.ReadFlag();
    const bool largeSet = request_.ReadFlag();
    const bool estimate = request_.Remaining() > 0 && request_.ReadFlag();
    // The lambda keeps the session and not this connection, since a reconnect can bring another
    // connection to the session while the filter lives on. Serving is asked at each call for the
    // one to use. The session owns the cursor and thereby the filter, so the pointer lasts as long
    // as it is needed.
    TServerSession* s = session_.get();
    TFilter* f = c.AddFilter(nullptr, std::nullopt, false, false, largeSet, estimate, afterOthers,
                             [s](void*, TDataCursor& cursor, const uint8_t* record, int32_t n) {
                                 return s->Serving().AskFilter(cursor, record, n);
                             });
    f->Handle = ++session_->LastFilter;
    reply_.WriteI32(f->Handle);
}

// The client's position is taken before the change and the resulting state sent after it, as in
// the two methods below, so both sides agree on where the cursor stands once the set of visible
// records has changed.
void TConnection::DropFilter() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    c.DropFilter(FilterOf(c, request_.ReadI32()));
    WriteCursorState(c);
}

void TConnection::ActivateFilter() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    c.ActivateFilter(FilterOf(c, request_.ReadI32()));
    WriteCursorState(c);
}

void TConnection::DeactivateFilter() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    c.DeactivateFilter(FilterOf(c, request_.ReadI32()));
    WriteCursorState(c);
}

}  // namespace korund_server

namespace korund_server {

// ---- Positions ----

namespace {

// A key item of the cursor's key length; a key of zeros is no bound.
const uint8_t* BoundKey(const TDataCursor& c, std::string_view key) {
    // SetBuiltRange gets a pointer without a length, so the size must match the cursor's key
    // exactly. The result points into the request's item, not at a copy, and is good only while
    // that item is.
    if (key.size() != static_cast<size_t>(c.GetKeyLength())) RaiseError(KORUND_UNCOMPRESS);
    const bool none = std::all_of(key.begin(), key.end(), [](char b) { return b == 0; });
    return none ? nullptr : reinterpret_cast<const uint8_t*>(key.data());
}

}  // namespace

// Each bound comes as a key and a number of fields, and the two are independent: a range may have
// a start and no end. The four items are read into variables first, which fixes their order
// whatever the order of argument evaluation.
void TConnection::SetRange() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    const std::string_view start = request_.ReadItem();
    const int32_t startFields = request_.ReadI32();
    const std::string_view end = request_.ReadItem();
    const int32_t endFields = request_.ReadI32();
    c.SetBuiltRange(BoundKey(c, start), startFields, BoundKey(c, end), endFields);
    WriteCursorState(c);
}

void TConnection::ResetRange() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    c.ResetRange();
    WriteCursorState(c);
}

// Moves the cursor to a key that the client saved. No client position is taken, as the bookmark
// replaces it. The state is sent even when the key was not found, because the cursor has moved
// anyway.
void TConnection::SetToBookmark() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    const std::string_view key = request_.ReadItem();
    const bool nearest = request_.ReadFlag();
    request_.ReadFlag();  // synchronised: the server cursor checks for changes anyway
    if (key.size() != static_cast<size_t>(c.GetKeyLength())) RaiseError(KORUND_UNCOMPRESS);
    c.SetToBookmark(BookmarkOf(c, key));
    const std::vector<uint8_t> at = CurrentKey(c);
    // The flag is true if any landing place will do or if the cursor stands on exactly the
    // requested key. Without nearest, ending on a neighbouring key gives false.
    reply_.WriteFlag(nearest || std::equal(at.begin(), at.end(), reinterpret_cast<const uint8_t*>(key.data())));
    WriteCursorState(c);
}

// The request gives a handle and a position for each cursor in turn. Both are brought up to date,
// since the target's place is derived from the other's; only the target's state goes back. The 0
// is a fixed result code.
void TConnection::SetToCursor() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    TDataCursor& other = OpenedCursor(request_.ReadI32());
    TakeClientPosition(other);
    c.SetToCursor(other);
    reply_.WriteI32(0);
    WriteCursorState(c);
}

// Copies the current record, BLOBs included, and sends the contents along so that the client need
// not ask for each one.
void TConnection::CloneCurrentRecord() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    std::vector<uint8_t> record(c.RecordSize());
    const int result = c.CloneCurrentRecord(record.data());
    reply_.WriteI32(result);
    WriteCursorState(c);
    // After a failure an empty item is sent, so the item itself is still in its place in the
    // reply.
    reply_.WriteItem(record.data(), result == 0 ? record.size() : 0);
    if (result != 0) return;
    // The content of every BLOB the copy opened.
    for (int n = 1; n <= c.FieldCount(); ++n) {
        const TFieldDesc& f = c.FieldDescriptor(n);
        // A negative reference marks a BLOB that the copy opened; others are skipped without a
        // placeholder. If fields 2 and 5 are BLOBs holding -4 and 0, one content item follows, for
        // field 2, and the client finds its field by walking the record in the same way.
        if (f.FieldType != ftBlob || le::I32(record.data() + f.NullOffset + 1) >= 0) continue;
        int32_t size = 0;
        c.GetBlobSize(n, record.data(), size);
        std::vector<uint8_t> content(static_cast<size_t>(size));
        int32_t got = 0;
        c.ReadBlob(n, record.data(), got, size, content.data(), 0);
        reply_.WriteItem(content.data(), static_cast<size_t>(got));
    }
}

}  // namespace korund_server

namespace korund_server {

// ---- Tables ----

namespace {

// Turns one item into a field or index descriptor. FromBytes gets a bare pointer, so the item must
// be exactly N bytes long.
template <typename TDesc, size_t N>
TDesc DescriptorItem(TFrameReader& request) {
    const std::string_view image = request.ReadItem();
    if (image.size() != N) RaiseError(KORUND_UNCOMPRESS);
    return TDesc::FromBytes(reinterpret_cast<const uint8_t*>(image.data()));
}

// Reads stop words and character sets. A count of -1 leaves StopWords unset, while 0 sets an empty
// list, and the two must stay distinct.
TTextIndexOptions ReadTextIndexOptions(TFrameReader& request) {
    TTextIndexOptions options;
    const int32_t count = request.ReadI32();
    // The count is checked before the loop, allowing at least four bytes per word: with 40 bytes
    // left, 11 is refused. The max keeps -1 from becoming a huge size_t.
    if (count < -1 || static_cast<size_t>(std::max(count, 0)) > request.Remaining() / 4) RaiseError(KORUND_UNCOMPRESS);
    if (count >= 0) {
        options.StopWords.emplace();
        for (int32_t i = 0; i < count; ++i) options.StopWords->push_back(request.ReadText());
    }
    options.SpaceChars = StringToCharSet(request.ReadText());
    options.IncludeChars = StringToCharSet(request.ReadText());
    return options;
}

}  // namespace

// The definition items that creating and restructuring share.
static void ReadTableDefinition(TFrameReader& request, TTableDefinition& def, TTextIndexOptions& options) {
    // The order of these reads is the request's layout, so a line moved here breaks both creating
    // and restructuring.
    def.LanguageId = request.ReadU16();
    def.SortId = request.ReadU16();
    def.UserMajorVersion = request.ReadU16();
    def.UserMinorVersion = request.ReadU16();
    def.Encrypted = request.ReadFlag();
    def.Password = request.ReadText();
    // The description gets a limit of its own, up to a whole frame, where the other texts use
    // ReadText's default.
    def.Description = request.ReadText(MaxFrameLength);
    def.BlobBlockSize = request.ReadU16();
    const uint16_t fields = request.ReadU16();
    for (uint16_t i = 0; i < fields; ++i) def.Fields.push_back(DescriptorItem<TFieldDesc, FieldDescSize>(request));
    // The number of secondary indexes comes before the primary descriptor, although the
    // secondaries themselves follow it.
    const uint8_t secondaries = request.ReadU8();
    def.Primary = DescriptorItem<TIndexDesc, IndexDescSize>(request);
    for (uint8_t i = 0; i < secondaries; ++i)
        def.Secondaries.push_back(DescriptorItem<TIndexDesc, IndexDescSize>(request));
    def.TextIndex = DescriptorItem<TIndexDesc, IndexDescSize>(request);
    options = ReadTextIndexOptions(request);
}

// Cursor is used and not OpenedCursor, since the table need not exist yet. The name and modes are
// set on the client's cursor as they are read, and they remain there afterwards, exclusive and
// writable.
void TConnection::CreateTable() {
    TDataCursor& c = Cursor(request_.ReadI32());
    c.SetTableName(ReadTableName());
    c.SetInMemory(request_.ReadFlag());
    c.SetTemporary(request_.ReadFlag());
    c.SetExclusive(true);
    c.SetReadOnly(false);
    TTableDefinition def;
    TTextIndexOptions options;
    ReadTableDefinition(request_, def, options);
    const bool primaryOptional = request_.ReadFlag();
    const bool overwrite = request_.ReadFlag();
    c.CreateTable(std::move(def), overwrite, primaryOptional, options);
}

// Changes a table's structure and reports to the client on the way if it asked for that. The
// layout resembles CreateTable's but has no temporary flag. All items are read before
// RestructureTable starts, because an answer to AskDataLost arrives through request_ as well.
void TConnection::RestructureTable() {
    TDataCursor& c = Cursor(request_.ReadI32());
    c.SetTableName(ReadTableName());
    c.SetInMemory(request_.ReadFlag());
    c.SetExclusive(true);
    c.SetReadOnly(false);
    TRestructureDefinition rd;
    ReadTableDefinition(request_, rd.Table, rd.TextIndex);
    rd.Format.PrimaryOptional = request_.ReadFlag();
    rd.LastAutoIncValue = request_.ReadI32();
    rd.NoBackup = request_.ReadFlag();
    const bool progress = request_.ReadFlag();
    const bool dataLost = request_.ReadFlag();
    TServerSession* s = session_.get();
    c.RestructureProgressCallback = nullptr;
    c.DataLostCallback = nullptr;
    if (progress)
        c.RestructureProgressCallback = [s](TDataCursor&, uint16_t percent) { s->Serving().TellProgress(percent); };
    if (dataLost)
        c.DataLostCallback = [s](TDataCursor&, TDataLossCause cause, std::string_view context, bool& go,
                                 bool& stopAsking) { s->Serving().AskDataLost(cause, context, go, stopAsking); };
    // Clears both callbacks however the method is left, also when the restructure throws.
    // Otherwise they would stay on the cursor and send frames during later work that did not ask
    // for them.
    struct TDrop {
        TDataCursor& C;
        ~TDrop() {
            C.RestructureProgressCallback = nullptr;
            C.DataLostCallback = nullptr;
        }
    } drop{c};
    c.RestructureTable(rd);
}

// Sends kind byte 7 with the percentage and goes on without waiting. A failed send raises an error
// inside the engine's callback, since nobody is left to receive the result.
void TConnection::TellProgress(uint16_t percent) {
    TFrameWriter frame;
    frame.SetCode(KORUND_REMOTECALLBACK);
    frame.Begin();
    frame.WriteU8(7);
    frame.WriteU16(percent);
    frame.Finish(Compressed());
    // No answer comes.
    if (!Send(frame)) RaiseError(KORUND_REMOTECOMMLOST);
}

// Asks the client how to go on after a loss of data, with kind byte 8. The current values of go
// and stopAsking travel with the question, and the answer overwrites both in that order, so the
// engine sees the client's choice when the callback returns.
void TConnection::AskDataLost(TDataLossCause cause, std::string_view context, bool& go, bool& stopAsking) {
    TFrameWriter frame;
    frame.SetCode(KORUND_REMOTECALLBACK);
    frame.Begin();
    frame.WriteU8(8);
    frame.WriteU8(static_cast<uint8_t>(cause));
    frame.WriteText(context);
    frame.WriteFlag(go);
    frame.WriteFlag(stopAsking);
    frame.Finish(Compressed());
    CallBack(frame, [&] {
        go = request_.ReadFlag();
        stopAsking = request_.ReadFlag();
    });
}

// Needs an open table. AddIndex and DeleteIndex call it after their change, so the client receives
// the header as it is now.
void TConnection::WriteIndexHeader(TDataCursor& c) {
    const TIndexHeader& header = c.Table()->IndexFile().Header();
    reply_.WriteItem(header.Bytes.data(), header.Bytes.size());
}

// Reads the items that start the delete, backup and rename requests and points the cursor at the
// named table. An open cursor is refused before anything is set, so it is never turned to another
// table under its open one. Further items must be read after this call.
TDataCursor& TConnection::NamedCursor() {
    TDataCursor& c = Cursor(request_.ReadI32());
    const std::string name = ReadTableName();
    const bool inMemory = request_.ReadFlag();
    if (c.IsOpen()) RaiseError(KORUND_TABLEOPEN);
    c.SetTableName(name);
    c.SetInMemory(inMemory);
    return c;
}

void TConnection::DataHeader() {
    // An open cursor gives its table's header; a closed one reads the file.
    TDataCursor& c = Cursor(request_.ReadI32());
    const std::string name = ReadTableName();
    const bool inMemory = request_.ReadFlag();
    TDataHeader header;
    // The open cursor serves only if it has the requested table. For another name a temporary
    // cursor reads the header, which leaves the client's cursor with its own name and mode.
    if (c.IsOpen() && SameName(c.TableName(), name)) {
        header = c.GetTableHeader();
    } else {
        TDataCursor reader(c.Database());
        reader.SetTableName(name);
        reader.SetInMemory(inMemory);
        // The temporary cursor borrows the password callback, so a table that asks for a password
        // is handled as on the client's cursor.
        reader.PasswordCallback = c.PasswordCallback;
        header = reader.GetTableHeader();
    }
    reply_.WriteItem(header.Bytes.data(), header.Bytes.size());
}

void TConnection::DeleteTable() { NamedCursor().DeleteTable(); }

void TConnection::BackupTable() {
    TDataCursor& c = NamedCursor();
    // The second name in the request is the target; NamedCursor has already taken the source.
    c.BackupTable(ReadTableName());
}

void TConnection::RenameTable() {
    TDataCursor& c = NamedCursor();
    c.RenameTable(ReadTableName());
}

void TConnection::EmptyTable() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    c.EmptyTable();
    WriteCursorState(c);
}

void TConnection::AddIndex() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    TIndexDesc def = DescriptorItem<TIndexDesc, IndexDescSize>(request_);
    // The temporary mark comes as a separate flag after the descriptor and replaces whatever the
    // descriptor's bytes gave.
    def.Temporary = request_.ReadFlag();
    c.AddIndex(def);
    WriteCursorState(c);
    WriteIndexHeader(c);
}

void TConnection::DeleteIndex() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    TakeClientPosition(c);
    const std::string name = request_.ReadText();
    request_.ReadFlag();  // the gap of a secondary index's slot is always closed
    c.DeleteIndex(name);
    // Deleting an index can change which one the cursor uses, so the number is read after the
    // deletion and sent ahead of the state.
    reply_.WriteU8(c.IndexNumber());
    WriteCursorState(c);
    WriteIndexHeader(c);
}

// Writes the word count, the words and the two character sets as text, the same order in which
// ReadTextIndexOptions reads them from a request.
void TConnection::TextIndexParams() {
    TDataCursor& c = OpenedCursor(request_.ReadI32());
    const TTextIndexParams& params = c.TextIndexParams();
    reply_.WriteI32(params.StopWords.Count());
    for (int i = 0; i < params.StopWords.Count(); ++i) reply_.WriteText(params.StopWords.Strings(i));
    reply_.WriteText(CharSetToString(params.SpaceChars));
    reply_.WriteText(CharSetToString(params.IncludeChars));
}

}  // namespace korund_server
