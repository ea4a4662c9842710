#pragma once
// One client connection of korund-server and the server session it serves:
// the frames are read and answered here, each request by a handler of the
// table TConnection::Handlers. The BLOB requests and the further cursor
// requests are in servercursors.cpp.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/expflat.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "engine/storage/remoteframes.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/session.h"
#include "platform/os/paths.h"
#include "server.h"

namespace korund_server {

using namespace korund;

// The database a remote statement's result cursor is opened on when it is no
// FROM table's cursor.
constexpr std::string_view RemoteQueryDatabaseName = "Remote_Query";

// Records at most in one block of GetNextRecord / GetPriorRecord.
constexpr int32_t MaxReadAhead = 1000;
// How often a waiting connection looks at the stop flag.
constexpr int StopCheckMs = 200;

class TConnection;

// A statement of a client, with the parameters it was last given on their own
// (the values of BLOB parameters point into Blobs).
struct TServerStatement {
    std::unique_ptr<TQueryStatement> Statement;
    TDataDirectory* Database = nullptr;
    std::vector<uint8_t> Descriptors;
    std::vector<uint8_t> Values;
    std::vector<std::vector<uint8_t>> Blobs;
    int ParamCount = 0;
    // The handle of its result cursor as the client knows it (0: none).
    int32_t ResultHandle = 0;
    // The client wants progress call-backs during this execution.
    bool ProgressWanted = false;
    // Executing: a further statement of a script is announced to the client.
    bool Executing = false;
};

// A statement's result cursor as a cursor of the session (the statement owns
// it).
struct TResultCursor {
    TDataCursor* Cursor = nullptr;
    bool Live = false;
};

struct TServerSession {
    explicit TServerSession(int32_t id) : Id(id) {}
    ~TServerSession() {
        ResultCursors.clear();
        Statements.clear();
        Cursors.clear();
        for (auto& entry : Databases) {
            TDataDirectory* d = entry.second;
            CloseDirectory(Local, d, /*noRequest=*/true);
        }
    }
    TServerSession(const TServerSession&) = delete;
    TServerSession& operator=(const TServerSession&) = delete;

    const int32_t Id;
    // Handed to the client that made the session: only a reconnect that
    // shows it takes the session over.
    std::string Key;
    std::mutex Lock;
    TDataSession Local{/*serverSide=*/true};
    bool Lan = true;
    bool LoggedIn = false;
    std::map<int32_t, TDataDirectory*> Databases;
    int32_t LastHandle = 0;
    std::map<int32_t, std::unique_ptr<TDataCursor>> Cursors;
    int32_t LastCursor = 0;
    int32_t LastFilter = 0;
    std::map<int32_t, std::unique_ptr<TServerStatement>> Statements;
    int32_t LastStatement = 0;
    std::map<int32_t, TResultCursor> ResultCursors;
    // The connection serving the session now: call-backs of its cursors go
    // there (a reconnect brings another one).
    TConnection* Connection = nullptr;
    // The connection serving the session; a call-back without one fails.
    TConnection& Serving() const;
};

// One client connection: reads request frames, runs them and writes the
// replies.
class TConnection {
public:
    TConnection(TKorundServer& server, platform::os::Socket socket) : server_(server), socket_(std::move(socket)) {}
    ~TConnection() {
        if (session_ && session_->Connection == this) session_->Connection = nullptr;
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    void Run() {
        while (!server_.stopping_) {
            bool malformed = false;
            if (!ReadFrame(malformed)) {
                if (malformed) SendError(KORUND_UNCOMPRESS, {}, /*compress=*/false);
                break;
            }
            if (!Answer()) break;
        }
        socket_.Close();
    }

private:
    struct THandler {
        uint16_t Code;
        bool NeedsLogin;
        void (TConnection::*Handle)();
    };
    static const THandler Handlers[];
    static const THandler* FindHandler(uint16_t code);

    bool WaitReadable() {
        for (;;) {
            if (server_.stopping_) return false;
            switch (socket_.WaitReadable(StopCheckMs)) {
                case platform::os::Socket::Wait::Readable: return true;
                case platform::os::Socket::Wait::TimedOut: continue;
                case platform::os::Socket::Wait::Lost: return false;
            }
        }
    }

    bool ReadExactly(uint8_t* data, size_t n) {
        for (size_t done = 0; done < n;) {
            if (!WaitReadable()) return false;
            const size_t got = socket_.Receive(data + done, std::min(n - done, FrameTransferPiece));
            if (got == 0) return false;
            done += got;
        }
        return true;
    }

    bool ReadFrame(bool& malformed) {
        uint8_t head[4];
        if (!ReadExactly(head, sizeof head)) return false;
        uint8_t* frame = nullptr;
        try {
            frame = request_.Prepare(le::I32(head));
        } catch (const EKorundEngineError&) {
            malformed = true;
            return false;
        }
        code_ = 0;
        if (!ReadExactly(frame + 4, request_.TotalLength() - 4)) return false;
        code_ = le::U16(frame + 4);
        return true;
    }

    bool IsHandshake() const { return code_ == REQUEST_CONNECTPARAMS || code_ == REQUEST_RECONNECT; }
    bool Compressed() const { return session_ && !session_->Lan && !IsHandshake(); }

    // Runs the request in the buffer; false when the connection ends.
    bool Answer() {
        const bool compressedRequest = Compressed();
        try {
            request_.Unpack(compressedRequest);
        } catch (const EKorundEngineError& e) {
            SendError(e.ErrorCode, {}, compressedRequest);
            return false;
        }
        reply_.SetCode(0);
        reply_.Begin();
        closeAfter_ = false;
        std::unique_lock<std::mutex> held;
        // A request sent while the client answers a call-back runs under
        // the lock its outer request holds.
        if (session_ && callBackDepth_ == 0) held = std::unique_lock<std::mutex>(session_->Lock);
        try {
            Dispatch();
        } catch (const EKorundEngineError& e) {
            const std::array<std::string, 6> texts = {e.ErrorUserName,  e.ErrorDatabaseName, e.ErrorTableName,
                                                      e.ErrorFieldName, e.ErrorIndexName,    e.ErrorExtraText};
            if (held.owns_lock()) held.unlock();
            return SendError(e.ErrorCode, texts, Compressed()) && !closeAfter_;
        } catch (const std::exception& e) {
            if (held.owns_lock()) held.unlock();
            return SendError(KORUND_REMOTEUNKNOWN, {"", "", "", "", "", e.what()}, Compressed()) && !closeAfter_;
        }
        if (held.owns_lock()) held.unlock();
        reply_.Finish(Compressed());
        return Send() && !closeAfter_;
    }

    void Dispatch() {
        const THandler* handler = FindHandler(code_);
        if (!handler) RaiseError(KORUND_REMOTEINVREQUEST);
        if (code_ != REQUEST_CONNECTPARAMS && code_ != REQUEST_RECONNECT && !session_)
            RaiseError(KORUND_REMOTEINVREQUEST);
        if (handler->NeedsLogin && !session_->LoggedIn) RaiseError(KORUND_REMOTENOTAUTH);
        (this->*handler->Handle)();
    }

    bool SendError(uint16_t code, const std::array<std::string, 6>& texts, bool compress) {
        reply_.SetCode(code);
        reply_.Begin();
        for (const std::string& t : texts) reply_.WriteText(t);
        reply_.Finish(compress);
        return Send();
    }

    bool Send() { return Send(reply_); }

    bool Send(const TFrameWriter& frame) {
        for (size_t done = 0; done < frame.Size();) {
            const size_t n = socket_.Send(frame.Data() + done, std::min(frame.Size() - done, FrameTransferPiece));
            if (n == 0) return false;
            done += n;
        }
        return true;
    }

    // A table name of a request: a name in the database's folder, never a
    // path (11299).
    std::string ReadTableName() {
        std::string name = request_.ReadText(MaxFrameLength);
        if (name.find_first_of("\\/:") != std::string::npos || name.find("..") != std::string::npos)
            RaiseError(KORUND_REMOTEINVREQUEST, {}, {}, {}, name);
        return name;
    }

    TDataDirectory* Database(int32_t handle) {
        auto it = session_->Databases.find(handle);
        if (it == session_->Databases.end()) RaiseError(KORUND_REMOTEINVDB);
        return it->second;
    }

    // ---- Requests ----

    void ConnectParams() {
        request_.ReadI64();  // the client's engine version
        const bool lan = request_.ReadFlag();
        request_.ReadText();  // computer name and process id
        request_.ReadI32();   // thread id
        std::lock_guard<std::mutex> guard(server_.sessionsLock_);
        auto created = std::make_shared<TServerSession>(++server_.lastSessionId_);
        created->Lan = lan;
        created->Key = NewSessionKey();
        server_.sessions_[created->Id] = created;
        session_ = created;
        session_->Connection = this;
        // Names in SQL statements: a database name is a folder below the
        // data directory; results go to the session's private directory.
        TDataSession& local = created->Local;
        local.SetPrivateDir(server_.SessionPrivateDirectory(created->Id));
        local.ResolveDatabaseHook.Owner = &server_;
        local.ResolveDatabaseHook.Method = [](void* owner, std::string_view name, std::string& directory) {
            directory = static_cast<const TKorundServer*>(owner)->DatabaseDirectory(std::string(name));
        };
        reply_.WriteI32(created->Id);
        reply_.WriteI64(server_.options_.Version);
        reply_.WriteText(created->Key);
    }

    // 128 random bits as hex digits.
    static std::string NewSessionKey() {
        std::random_device random;
        std::string key;
        for (int i = 0; i < 4; ++i) {
            char part[9];
            std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
            key += part;
        }
        return key;
    }

    // Compares in a time that does not tell how much of the key was right.
    static bool SameKey(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        unsigned char diff = 0;
        for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
        return diff == 0;
    }

    void Reconnect() {
        request_.ReadI64();
        const int32_t id = request_.ReadI32();
        const bool lan = request_.ReadFlag();
        request_.ReadText();
        request_.ReadI32();
        const std::string key = request_.Remaining() > 0 ? request_.ReadText(MaxSessionKeyLength) : std::string();
        std::shared_ptr<TServerSession> found;
        {
            std::lock_guard<std::mutex> guard(server_.sessionsLock_);
            auto it = server_.sessions_.find(id);
            if (it != server_.sessions_.end() && SameKey(it->second->Key, key)) found = it->second;
        }
        // Another client's session number alone takes over nothing.
        if (!found) RaiseError(KORUND_REMOTEINVREQUEST);
        session_ = std::move(found);
        session_->Connection = this;
        std::lock_guard<std::mutex> held(session_->Lock);
        session_->Lan = lan;
    }

    void Login() {
        const std::string user = request_.ReadText();
        const std::string password = request_.ReadText();
        auto it = server_.users_.find(user);
        if (user.empty() || it == server_.users_.end() || it->second != password) RaiseError(KORUND_REMOTEINVLOGIN);
        session_->LoggedIn = true;
    }

    void Logout() {
        session_->LoggedIn = false;
        {
            std::lock_guard<std::mutex> guard(server_.sessionsLock_);
            server_.sessions_.erase(session_->Id);
        }
        closeAfter_ = true;
    }

    void SessionParams() {
        TDataSession& s = session_->Local;
        const bool flush = request_.ReadFlag();
        const bool strict = request_.ReadFlag();
        const uint8_t retries = request_.ReadU8();
        const uint16_t wait = request_.ReadU16();
        // The lock protocol comes before the progress steps, from clients
        // that know this server's version.
        const bool withProtocol = request_.Remaining() > 6;
        const uint8_t protocol = withProtocol ? request_.ReadU8() : static_cast<uint8_t>(s.LockProtocol());
        const uint16_t steps = request_.ReadU16();
        s.SetForceBufferFlush(flush);
        s.SetStrictChangeDetection(strict);
        s.SetLockRetryCount(retries);
        s.SetLockWaitTime(wait);
        s.SetLockProtocol(protocol == lpOptimistic ? lpOptimistic : lpPessimistic);
        s.SetProgressSteps(steps);
    }

    void AddPassword() { session_->Local.AddPassword(request_.ReadText()); }
    void RemovePassword() { session_->Local.RemovePassword(request_.ReadText()); }
    void RemoveAllPasswords() { session_->Local.RemoveAllPasswords(); }

    void OpenDatabase() {
        const std::string name = TrimText(request_.ReadText());
        std::string directory;
        if (SameName(name, RemoteQueryDatabaseName))
            directory = session_->Local.GetPrivateDir();
        else if (!SameName(name, MemoryDatabaseName))
            directory = server_.DatabaseDirectory(name);
        TDataDirectory* d = OpenDirectory(session_->Local, name, directory);
        const int32_t handle = ++session_->LastHandle;
        session_->Databases[handle] = d;
        reply_.WriteI32(handle);
    }

    void CloseDatabase() {
        const int32_t handle = request_.ReadI32();
        TDataDirectory* d = Database(handle);
        session_->Databases.erase(handle);
        CloseDirectory(session_->Local, d, /*noRequest=*/true);
    }

    void StartTransaction() { Database(request_.ReadI32())->StartTransaction(/*noRequest=*/true); }

    void Commit() {
        TDataDirectory* d = Database(request_.ReadI32());
        const bool end = request_.ReadFlag();
        const bool flush = request_.ReadFlag();
        d->Commit(end, flush, /*noRequest=*/true);
    }

    void Rollback() { Database(request_.ReadI32())->Rollback(/*noRequest=*/true); }

    void TableExists() {
        TDataDirectory* d = Database(request_.ReadI32());
        const std::string name = request_.ReadText(MaxFrameLength);
        const bool inMemory = request_.ReadFlag();
        reply_.WriteFlag(d->TableExists(name, inMemory));
    }

    // ---- Cursors ----

    TDataCursor& Cursor(int32_t handle) {
        auto it = session_->Cursors.find(handle);
        if (it != session_->Cursors.end()) return *it->second;
        auto result = session_->ResultCursors.find(handle);
        if (result == session_->ResultCursors.end() || !result->second.Cursor) RaiseError(KORUND_REMOTEINVREQUEST);
        return *result->second.Cursor;
    }

    TDataCursor& OpenedCursor(int32_t handle) {
        TDataCursor& c = Cursor(handle);
        if (!c.IsOpen()) RaiseError(KORUND_NOCURRREC);
        return c;
    }

    // The key of the cursor's position: the record number in natural
    // order, else the key of the current entry; key length bytes.
    static std::vector<uint8_t> CurrentKey(const TDataCursor& c) {
        std::vector<uint8_t> key(static_cast<size_t>(c.GetKeyLength()), 0);
        const TBookmark mark = c.GetBookmark();
        if (c.IsNaturalOrder()) {
            if (key.size() >= 4) le::PutI32(key.data(), mark.RecordNumber);
        } else {
            std::copy_n(mark.Key.begin(), std::min(key.size(), mark.Key.size()), key.begin());
        }
        return key;
    }

    void WriteCursorState(TDataCursor& c) {
        reply_.WriteI32(c.GetRecNo());
        reply_.WriteI32(c.GetRecordNumber());
        reply_.WriteI32(c.GetRecordCount());
        std::array<uint8_t, RemoteCountersSize> counters{};
        if (TDataTable* t = c.Table()) {
            const TDataHeader h = t->GetDataHeader();
            le::PutI32(&counters[0], h.NextRecord());
            le::PutI32(&counters[4], h.LastAutoInc());
            le::PutF64(&counters[8], h.LastUpdate());
            le::PutI32(&counters[16], t->IndexFile().Header().RecordCount());
        }
        reply_.WriteItem(counters.data(), counters.size());
        const std::vector<uint8_t> key = CurrentKey(c);
        reply_.WriteItem(key.data(), key.size());
        reply_.WriteFlag(c.BeforeFirst());
        reply_.WriteFlag(c.AfterLast());
    }

    // Reads the client's position (key, flags) and takes it when the server
    // cursor stands elsewhere (it ran ahead for a record block).
    void TakeClientPosition(TDataCursor& c) {
        const std::string_view key = request_.ReadItem();
        const bool bof = request_.ReadFlag();
        const bool eof = request_.ReadFlag();
        const std::vector<uint8_t> own = CurrentKey(c);
        if (bof == c.BeforeFirst() && eof == c.AfterLast() && key.size() == own.size() &&
            std::equal(own.begin(), own.end(), reinterpret_cast<const uint8_t*>(key.data())))
            return;
        if (bof && eof) {
            c.SetToBegin();
            return;
        }
        TBookmark mark = BookmarkOf(c, key);
        mark.BeforeFirst = bof;
        mark.AfterLast = eof;
        c.SetToBookmark(mark);
    }

    // A position's key as a bookmark of the cursor's order: the record
    // number in natural order, else the key of the current index.
    static TBookmark BookmarkOf(const TDataCursor& c, std::string_view key) {
        TBookmark mark;
        mark.IndexNumber = c.IndexNumber();
        if (c.IsNaturalOrder()) {
            if (key.size() < 4) RaiseError(KORUND_UNCOMPRESS);
            mark.RecordNumber = le::I32(reinterpret_cast<const uint8_t*>(key.data()));
        } else {
            mark.Key.assign(key.begin(), key.end());
        }
        return mark;
    }

    // A call-back to the client while a request runs: the frame of the
    // kind and its items, then requests until the answer (request 75);
    // those in between are served as usual. The reply of the running
    // request starts afresh afterwards.
    void CallBack(const TFrameWriter& frame, const std::function<void()>& readAnswer, bool handleFirst = true) {
        if (!Send(frame)) RaiseError(KORUND_REMOTECOMMLOST);
        ++callBackDepth_;
        struct TDepth {
            int& Depth;
            ~TDepth() { --Depth; }
        } depth{callBackDepth_};
        for (;;) {
            bool malformed = false;
            if (!ReadFrame(malformed)) RaiseError(KORUND_REMOTECOMMLOST);
            if (code_ == REQUEST_CALLBACKRESPONSE) {
                request_.Unpack(Compressed());
                if (handleFirst) request_.ReadI32();  // the cursor's handle
                readAnswer();
                break;
            }
            if (!Answer()) RaiseError(KORUND_REMOTECOMMLOST);
        }
        reply_.SetCode(0);
        reply_.Begin();
    }

    bool AskPassword() {
        TFrameWriter frame;
        frame.SetCode(KORUND_REMOTECALLBACK);
        frame.Begin();
        frame.WriteU8(0);
        frame.Finish(Compressed());
        bool retry = false;
        CallBack(frame, [&] { retry = request_.ReadFlag(); });
        return retry;
    }

    void CreateCursor() {
        TDataDirectory* d = Database(request_.ReadI32());
        const int32_t handle = ++session_->LastCursor;
        auto cursor = std::make_unique<TDataCursor>(d);
        TServerSession* s = session_.get();
        cursor->PasswordCallback = [s](TDataCursor&) { return s->Serving().AskPassword(); };
        session_->Cursors[handle] = std::move(cursor);
        reply_.WriteI32(handle);
    }

    void OpenCursor() {
        const int32_t handle = request_.ReadI32();
        TDataCursor& c = Cursor(handle);
        const std::string name = ReadTableName();
        const bool exclusive = request_.ReadFlag();
        const bool readOnly = request_.ReadFlag();
        const bool inMemory = request_.ReadFlag();
        // A statement's result is open already.
        const auto result = session_->ResultCursors.find(handle);
        const bool isResult = result != session_->ResultCursors.end();
        if (!isResult) {
            c.SetTableName(name);
            c.SetExclusive(exclusive);
            c.SetReadOnly(readOnly);
            c.SetInMemory(inMemory);
            c.Open();
        }
        TDataTable& t = *c.Table();
        reply_.WriteFlag(c.ReadOnly());
        reply_.WriteFlag(t.HasReadOnlyAttribute());
        const TDataHeader h = t.GetDataHeader();
        reply_.WriteItem(h.Bytes.data(), h.Bytes.size());
        for (int n = 1; n <= t.FieldCount(); ++n) {
            const auto image = t.FieldDescriptor(n)->ToBytes();
            reply_.WriteItem(image.data(), image.size());
        }
        const TIndexHeader& ih = t.IndexFile().Header();
        reply_.WriteItem(ih.Bytes.data(), ih.Bytes.size());
        std::array<uint8_t, BlobHeaderSize> blob{};
        if (t.HasBlobFields()) blob = t.BlobFile().Header().Bytes;
        reply_.WriteItem(blob.data(), blob.size());
        WriteCursorState(c);
        reply_.WriteU8(c.IndexNumber());
        if (isResult && result->second.Live) WriteFieldDescriptors(c);
    }

    void CloseCursor() { Cursor(request_.ReadI32()).Close(); }

    void FreeCursor() { session_->Cursors.erase(request_.ReadI32()); }

    void SetToBegin() {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        c.SetToBegin();
        WriteCursorState(c);
    }

    void SetToEnd() {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        c.SetToEnd();
        WriteCursorState(c);
    }

    void SetToRecNo() {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        c.SetToRecNo(request_.ReadI32());
        WriteCursorState(c);
    }

    void WriteRecord(TDataCursor& c, int result, const std::vector<uint8_t>& record) {
        reply_.WriteI32(result);
        WriteCursorState(c);
        reply_.WriteItem(record.data(), result == 0 ? record.size() : 0);
    }

    // A record buffer item of the cursor's record size.
    std::vector<uint8_t> ReadRecordItem(const TDataCursor& c) {
        std::vector<uint8_t> record(c.RecordSize());
        const std::string_view given = request_.ReadItem();
        if (given.size() != record.size()) RaiseError(KORUND_UNCOMPRESS);
        std::memcpy(record.data(), given.data(), record.size());
        return record;
    }

    void SetIndexName() {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        TakeClientPosition(c);
        c.SetIndexName(request_.ReadText(MaxFrameLength));
        reply_.WriteU8(c.IndexNumber());
        WriteCursorState(c);
    }

    void FindKey() {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        TakeClientPosition(c);
        const std::string_view key = request_.ReadItem();
        if (c.IsNaturalOrder() || key.size() != static_cast<size_t>(c.GetKeyLength())) RaiseError(KORUND_UNCOMPRESS);
        const std::vector<uint8_t> built(key.begin(), key.end());
        const int32_t fieldCount = request_.ReadI32();
        const bool nearest = request_.ReadFlag();
        const uint8_t partial = request_.ReadU8();
        const bool wanted = request_.ReadFlag();
        const bool found = c.FindBuiltKey(built.data(), fieldCount, nearest, partial);
        reply_.WriteFlag(found);
        WriteCursorState(c);
        if (wanted) {
            std::vector<uint8_t> record(c.RecordSize());
            c.GetCurrentRecord(record.data());
            reply_.WriteItem(record.data(), record.size());
        }
    }

    void AppendRecord() {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        TakeClientPosition(c);
        std::vector<uint8_t> record = ReadRecordItem(c);
        const bool reposition = request_.ReadFlag();
        TakeClientBlobs(c, record);
        c.AppendRecord(record.data(), reposition);
        WriteCursorState(c);
        reply_.WriteItem(record.data(), record.size());
    }

    void ModifyRecord() {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        TakeClientPosition(c);
        std::vector<uint8_t> record = ReadRecordItem(c);
        const bool release = request_.ReadFlag();
        const bool reposition = request_.ReadFlag();
        TakeClientBlobs(c, record);
        c.ModifyRecord(record.data(), release, reposition);
        WriteCursorState(c);
        reply_.WriteItem(record.data(), record.size());
    }

    void DeleteRecord() {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        TakeClientPosition(c);
        const std::vector<uint8_t> record = ReadRecordItem(c);
        const bool reposition = request_.ReadFlag();
        c.DeleteRecord(record.data(), reposition);
        WriteCursorState(c);
    }

    void GetCurrentRecord() {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        TakeClientPosition(c);
        std::vector<uint8_t> record = ReadRecordItem(c);
        const bool lock = request_.ReadFlag();
        const int result = c.GetCurrentRecord(record.data(), lock);
        WriteRecord(c, result, record);
    }

    // A block of up to the read-ahead count records, ending at the first
    // that is not there.
    void StepRecords(int direction) {
        TDataCursor& c = OpenedCursor(request_.ReadI32());
        TakeClientPosition(c);
        const int32_t count = std::clamp(request_.ReadI32(), 1, MaxReadAhead);
        std::vector<uint8_t> record(c.RecordSize());
        for (int32_t i = 0; i < count; ++i) {
            const int result = direction > 0 ? c.GetNextRecord(record.data()) : c.GetPriorRecord(record.data());
            WriteRecord(c, result, record);
            if (result != 0) break;
        }
    }

    void GetNextRecord() { StepRecords(1); }
    void GetPriorRecord() { StepRecords(-1); }

    // servercursors.cpp
    // The changed BLOBs a record operation carries, into the server's open
    // BLOBs that the record names.
    void TakeClientBlobs(TDataCursor& c, std::vector<uint8_t>& record);
    void OpenBlob();
    void FreeBlob();
    void FreeAllBlobs();
    void GetBlob();
    void PutBlob();
    void TruncateBlob();
    void GetBlobSize();
    void ReadRecordBlock();
    void CancelRecord();
    void WriteUnlockRecord();
    void FlushBuffers();
    void Refresh();
    void LockTable();
    void UnlockTable();
    void TableIsLocked();
    void RecordIsLocked();
    void LockSemaphore();
    void UnlockSemaphore();
    void CloneCursor();
    void SuppressAutoInc();
    // Positions.
    void SetRange();
    void ResetRange();
    void SetToBookmark();
    void SetToCursor();
    void CloneCurrentRecord();
    // Tables.
    void CreateTable();
    void RestructureTable();
    // The restructure's call-backs to the client.
    void TellProgress(uint16_t percent);
    void AskDataLost(TDataLossCause cause, std::string_view context, bool& go, bool& stopAsking);
    void EmptyTable();
    void AddIndex();
    void DeleteIndex();
    void TextIndexParams();
    void WriteIndexHeader(TDataCursor& c);
    void DataHeader();
    void DeleteTable();
    void RenameTable();
    void BackupTable();
    // The closed cursor named after the table of the request.
    TDataCursor& NamedCursor();
    // Filters: the server's handle is the filter's Handle.
    TFilter* FilterOf(TDataCursor& c, int32_t handle);
    bool AskFilter(const TDataCursor& c, const uint8_t* record, int32_t recordNumber);
    void AddExprFilter();
    void AddCallbackFilter();
    void DropFilter();
    void ActivateFilter();
    void DeactivateFilter();
    void FilterOptimizeLevel();
    // serversql.cpp
    void WriteFieldDescriptors(TDataCursor& c);
    TServerStatement& Statement(int32_t handle);
    void CreateStatement();
    void PrepareStatement();
    void SetStatementParams();
    void ExecuteStatement();
    void FreeStatement();
    // The parameter block of a request into the statement's buffers.
    void ReadParams(TServerStatement& st);
    // The kind and result bytes of the prepared statement, and for a SELECT
    // its result cursor, registered under a new handle.
    void WritePrepared(TFrameWriter& frame, TServerStatement& st);
    void DropResult(TServerStatement& st);
    // The statement's call-backs to the client.
    static int AskGeneral(void* session, TQueryStatement& statement);
    static void TellStatementProgress(void* session, TQueryStatement& statement, int percent, bool& abort);
    static void TellPrepared(void* session, TQueryStatement& statement, uint8_t kind, bool live, bool source,
                             bool star);


    TKorundServer& server_;
    platform::os::Socket socket_;
    int callBackDepth_ = 0;
    std::shared_ptr<TServerSession> session_;
    TFrameReader request_;
    TFrameWriter reply_;
    uint16_t code_ = 0;
    bool closeAfter_ = false;
};

inline TConnection& TServerSession::Serving() const {
    if (!Connection) RaiseError(KORUND_REMOTECOMMLOST);
    return *Connection;
}

}  // namespace korund_server
