// The SQL requests of korund-server: a client's statement runs as a
// statement of the server session on the database the client opened. The
// result cursor of a SELECT becomes a cursor of the session under a handle
// of its own; it stays the statement's and goes with its next preparation,
// execution or its end. Every length from the client is checked.
#include "connection.h"

namespace korund_server {

namespace {

// The statement's call-back kinds (16-bit).
constexpr uint16_t GeneralCallBack = 11;
constexpr uint16_t ProgressCallBack = 12;
constexpr uint16_t PreparedCallBack = 13;

// Parameters at most in one block.
constexpr int MaxParams = 1024;

}  // namespace

// The map holds each statement by unique pointer, so the reference stays good while other
// statements are added, until FreeStatement erases the entry. A handle that is not in this
// session's map raises KORUND_REMOTEINVREQUEST.
TServerStatement& TConnection::Statement(int32_t handle) {
    auto it = session_->Statements.find(handle);
    if (it == session_->Statements.end()) RaiseError(KORUND_REMOTEINVREQUEST);
    return *it->second;
}

void TConnection::CreateStatement() {
    TDataDirectory* d = Database(request_.ReadI32());
    auto st = std::make_unique<TServerStatement>();
    st->Database = d;
    st->Statement = std::make_unique<TQueryStatement>(d);
    TServerSession* s = session_.get();
    // The call-backs get the session, not this connection, as their context. They ask it through
    // Serving() for the connection at the moment of the call.
    st->Statement->SetCallback(s, &TConnection::AskGeneral);
    st->Statement->SetPreparedCallback(s, &TConnection::TellPrepared);
    const int32_t handle = ++session_->LastStatement;
    session_->Statements[handle] = std::move(st);
    reply_.WriteI32(handle);
}

void TConnection::FreeStatement() {
    const int32_t handle = request_.ReadI32();
    TServerStatement& st = Statement(handle);
    // The result goes first: its handle is read from the statement, and the session's entry holds
    // a plain pointer to a cursor of the statement's query. After the erase, st refers to nothing.
    DropResult(st);
    session_->Statements.erase(handle);
}

// Handle 0 means no result is registered, so a second call does nothing. PrepareStatement relies
// on this, since WritePrepared drops the result again.
void TConnection::DropResult(TServerStatement& st) {
    if (st.ResultHandle != 0) session_->ResultCursors.erase(st.ResultHandle);
    st.ResultHandle = 0;
}

void TConnection::PrepareStatement() {
    TServerStatement& st = Statement(request_.ReadI32());
    const int32_t length = request_.ReadI32();
    const std::string text = request_.ReadText(MaxFrameLength);
    // The length travels beside the text as a cross-check and must equal the bytes received.
    if (length < 0 || static_cast<size_t>(length) != text.size()) RaiseError(KORUND_UNCOMPRESS);
    const bool live = request_.ReadFlag();
    const int32_t maxRows = request_.ReadI32();
    DropResult(st);
    st.Statement->LiveResultWanted = live;
    st.Statement->SetMaxRowCount(maxRows);
    // With Executing false, TellPrepared returns without sending a frame when the preparation
    // reports back; WritePrepared below puts the same facts in the reply.
    st.Executing = false;
    st.Statement->Prepare(text);
    WritePrepared(reply_, st);
}

// Describes the prepared statement in the same layout for the prepare reply and for the call-back
// of TellPrepared. For anything but a SELECT the frame ends after the kind and three flags. A
// SELECT also gets its cursor registered under a new session handle, so a handle from an earlier
// preparation no longer leads to a cursor.
void TConnection::WritePrepared(TFrameWriter& frame, TServerStatement& st) {
    TQueryStatement& q = *st.Statement;
    frame.WriteU8(q.Kind());
    frame.WriteFlag(q.ResultLive());
    frame.WriteFlag(q.ResultIsSource());
    frame.WriteFlag(q.SelectStar());
    // The queries of the statement before went with its result cursor.
    DropResult(st);
    if (q.Kind() != skSelect) return;
    TDataCursor* result = q.MainQuery() ? q.MainQuery()->ResultCursor : nullptr;
    if (!result) RaiseError(KORUND_NOCURRREC);
    st.ResultHandle = ++session_->LastCursor;
    session_->ResultCursors[st.ResultHandle] = {result, q.ResultLive()};
    // This text is present just for a live result, so a reader must use the live flag written
    // above to know whether to expect it.
    if (q.ResultLive()) frame.WriteText(result->Database() ? result->Database()->DatabaseNameText() : std::string());
    frame.WriteI32(st.ResultHandle);
    frame.WriteText(result->TableName());
    frame.WriteFlag(result->Exclusive());
    frame.WriteFlag(!q.ResultLive() && q.MainQuery()->InMemory);
    frame.WriteFlag(!q.ResultLive() && q.MainQuery()->TargetName.empty());
    frame.WriteFlag(true);  // a query result
    frame.WriteFlag(q.ResultIsSource());
}

// Reads the count, then all descriptors, then one value area per parameter, each BLOB area being
// followed by its bytes. The count is checked before it sizes the buffers.
void TConnection::ReadParams(TServerStatement& st) {
    const int16_t count = request_.ReadI16();
    if (count < 0 || count > MaxParams) RaiseError(KORUND_UNCOMPRESS);
    st.ParamCount = count;
    st.Descriptors.assign(static_cast<size_t>(count) * ParamDescriptorSize, 0);
    for (int i = 0; i < count; ++i) {
        const std::string_view d = request_.ReadItem();
        if (d.size() != ParamDescriptorSize) RaiseError(KORUND_UNCOMPRESS);
        std::memcpy(st.Descriptors.data() + static_cast<size_t>(i) * ParamDescriptorSize, d.data(), d.size());
    }
    // The value areas are laid out afresh, one after the other; a BLOB's
    // area points at its bytes held with the statement.
    st.Values.clear();
    st.Blobs.assign(static_cast<size_t>(count), {});
    for (int i = 0; i < count; ++i) {
        uint8_t* descriptor = st.Descriptors.data() + static_cast<size_t>(i) * ParamDescriptorSize;
        const bool blob = descriptor[ParamTypeOffset] == ftBlob;
        const std::string_view area = request_.ReadItem();
        // A plain area is one leading byte plus the size named in the descriptor: size 20 gives 21
        // bytes. A BLOB area is the leading byte and a four-byte length.
        const size_t expected = blob ? 5 : 1u + descriptor[ParamSizeOffset];
        if (area.size() != expected) RaiseError(KORUND_UNCOMPRESS);
        const size_t offset = st.Values.size();
        // The descriptor holds the offset in 16 bits, so an area must start at 65535 or below. Its
        // end may lie beyond that.
        if (offset > 0xFFFF) RaiseError(KORUND_UNCOMPRESS);
        // The client's offset is overwritten with the place in Values. With 8-byte pointers, a
        // 21-byte area, a BLOB and another value start at 0, 21 and 34, as the BLOB takes 5 + 8
        // bytes.
        le::PutU16(descriptor + ParamValueOffset, static_cast<uint16_t>(offset));
        st.Values.insert(st.Values.end(), area.begin(), area.end());
        if (!blob) continue;
        const uint32_t length = le::U32(reinterpret_cast<const uint8_t*>(area.data()) + 1);
        const std::string_view bytes = request_.ReadItem();
        if (bytes.size() != length) RaiseError(KORUND_UNCOMPRESS);
        st.Blobs[static_cast<size_t>(i)].assign(bytes.begin(), bytes.end());
        // The address stays valid because Blobs got its full size before the loop. Resizing Blobs
        // or changing this element later would leave the pointer in Values dangling.
        const uint8_t* at = st.Blobs[static_cast<size_t>(i)].data();
        uint8_t pointer[sizeof(const uint8_t*)];
        std::memcpy(pointer, &at, sizeof at);
        st.Values.insert(st.Values.end(), pointer, pointer + sizeof pointer);
    }
}

void TConnection::SetStatementParams() {
    TServerStatement& st = Statement(request_.ReadI32());
    ReadParams(st);
}

void TConnection::ExecuteStatement() {
    TServerStatement& st = Statement(request_.ReadI32());
    TServerStatement given;
    ReadParams(given);
    // Parameters given on their own count when the request brings none.
    if (given.ParamCount > 0 || st.ParamCount == 0) {
        // If 3 parameters are stored and the request brings 0, the stored 3 are used; if it brings
        // 2, they replace the 3 and also serve later executions that bring none. Moving Blobs as a
        // whole keeps the addresses held in Values good.
        st.ParamCount = given.ParamCount;
        st.Descriptors = std::move(given.Descriptors);
        st.Values = std::move(given.Values);
        st.Blobs = std::move(given.Blobs);
    }
    st.ProgressWanted = request_.ReadFlag();
    TQueryStatement& q = *st.Statement;
    q.SetProgressCallback(st.ProgressWanted ? session_.get() : nullptr,
                          st.ProgressWanted ? &TConnection::TellStatementProgress : nullptr);
    // Clears the flag on every way out, also when Execute throws. Left set, it would make
    // TellPrepared push a call-back during a later execution-free step.
    struct TExecuting {
        TServerStatement& St;
        ~TExecuting() { St.Executing = false; }
    } executing{st};
    st.Executing = true;
    TDataCursor* result = nullptr;
    q.Execute(result, st.ParamCount, st.Descriptors, st.Values, st.ProgressWanted);
    uint8_t time[8];
    le::PutF64(time, q.ExecutionTime());
    reply_.WriteItem(time, sizeof time);
    reply_.WriteI32(q.RowsAffected());
    // Without a result the reply ends after the time and the row count.
    if (q.Kind() != skSelect || !result) {
        DropResult(st);
        return;
    }
    // The result the client was told of, as the execution left it.
    session_->ResultCursors[st.ResultHandle].Cursor = result;
    WriteCursorState(*result);
    // A live result's order is chosen by the execution.
    reply_.WriteU8(result->IndexNumber());
}

void TConnection::WriteFieldDescriptors(TDataCursor& c) {
    reply_.WriteI32(c.FieldCount());
    for (int n = 1; n <= c.FieldCount(); ++n) {
        const TFieldDesc d = c.FieldDescriptor(n);
        const auto image = d.ToBytes();
        reply_.WriteItem(image.data(), image.size());
        // A computed field has two more items after its image: the length of its flattened
        // expression and the bytes. A missing expression gives length 0 and an empty item.
        if (!d.Computed) continue;
        std::vector<uint8_t> flat;
        TExpTokenPtr tree = CopyExpressionTree(c.CalculatedExpression(n));
        const int32_t length = tree ? SaveExpressionTreeWithArguments(tree.get(), flat) : 0;
        reply_.WriteI32(length);
        reply_.WriteItem(flat.data(), static_cast<size_t>(length));
    }
}

// ---- Call-backs to the client ----

int TConnection::AskGeneral(void* session, TQueryStatement&) {
    TConnection& self = static_cast<TServerSession*>(session)->Serving();
    TFrameWriter frame;
    frame.SetCode(KORUND_REMOTECALLBACK);
    frame.Begin();
    frame.WriteU16(GeneralCallBack);
    frame.Finish(self.Compressed());
    int answer = 0;
    // The client's answer arrives as a frame in request_, so it has to be read inside this
    // function, which CallBack is given to run.
    self.CallBack(frame, [&] { answer = self.request_.ReadU8(); }, /*handleFirst=*/false);
    return answer;
}

void TConnection::TellStatementProgress(void* session, TQueryStatement&, int percent, bool& abort) {
    TConnection& self = static_cast<TServerSession*>(session)->Serving();
    TFrameWriter frame;
    frame.SetCode(KORUND_REMOTECALLBACK);
    frame.Begin();
    frame.WriteU16(ProgressCallBack);
    frame.WriteI32(percent);
    frame.WriteFlag(abort);
    frame.Finish(self.Compressed());
    // The frame carried the current abort flag; the client's answer overwrites it, and the engine
    // sees it through the reference.
    self.CallBack(frame, [&] { abort = self.request_.ReadFlag(); }, /*handleFirst=*/false);
}

// Finds the session's entry for the engine's statement by comparing addresses, then sends the new
// description if that statement is executing. Unlike the other two call-backs it reads no answer,
// so a failed send is raised here.
void TConnection::TellPrepared(void* session, TQueryStatement& statement, uint8_t, bool, bool, bool) {
    TServerSession& s = *static_cast<TServerSession*>(session);
    for (auto& entry : s.Statements) {
        TServerStatement& st = *entry.second;
        if (st.Statement.get() != &statement) continue;
        // The first statement's preparation answers the prepare request.
        if (!st.Executing) return;
        TConnection& self = s.Serving();
        TFrameWriter frame;
        frame.SetCode(KORUND_REMOTECALLBACK);
        frame.Begin();
        frame.WriteU16(PreparedCallBack);
        self.WritePrepared(frame, st);
        frame.Finish(self.Compressed());
        if (!self.Send(frame)) RaiseError(KORUND_REMOTECOMMLOST);
        return;
    }
}

}  // namespace korund_server
