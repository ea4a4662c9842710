#pragma once
// Helpers of the table and database tests: a table KEY integer, NAME
// string[20] with a primary index-less layout, a database per session,
// record changes the way the cursor layer makes them, and processes that
// share a table (fork, with pipes to step them).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/session.h"
#include "storage_test_util.h"

namespace korund::tabletest {

// A short text of a letter and a number.
inline std::string Label(char prefix, int n) {
    std::string s(1, prefix);
    s += std::to_string(n);
    return s;
}

inline TTableDefinition Definition(bool withBlob = false) {
    TTableDefinition def;
    def.Fields.resize(withBlob ? 3 : 2);
    def.Fields[0].Name = "KEY";
    def.Fields[0].FieldType = ftInteger;
    def.Fields[1].Name = "NAME";
    def.Fields[1].FieldType = ftString;
    def.Fields[1].Size = 20;
    if (withBlob) {
        def.Fields[2].Name = "MEMO";
        def.Fields[2].FieldType = ftBlob;
        def.Fields[2].SubType = fstMemo;
    }
    return def;  // primary index without fields: records in insertion order
}

// A database of its own session (so that two of them in one process share
// nothing but the files).
class Database {
public:
    explicit Database(const std::string& path, std::string_view name = "DB") {
        session.SetPrivateDir(path);
        dir = OpenDirectory(session, name, path);
    }
    ~Database() {
        if (dir) CloseDirectory(session, dir);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    TDataTable* Create(const std::string& name, bool withBlob = false, bool inMemory = false) {
        TDataTable* t = nullptr;
        EXPECT_EQ(dir->CreateTable(name, t, false, inMemory, Definition(withBlob)), 0);
        return t;
    }
    // Creates the table and closes it again.
    void CreateClosed(const std::string& name, bool withBlob = false, bool inMemory = false) {
        TDataTable* t = Create(name, withBlob, inMemory);
        if (t) {
            EXPECT_EQ(dir->CloseTable(t, false, false, false), 0);
        }
    }
    TDataTable* Open(const std::string& name, bool exclusive = false, bool inMemory = false) {
        TDataTable* t = nullptr;
        int16_t r = dir->OpenTable(name, t, false, false, false, inMemory, false, exclusive);
        if (r != 0) RaiseError(static_cast<uint16_t>(-r), {}, {}, dir->GetDatabaseName(), name);
        return t;
    }
    void Close(TDataTable* t) { EXPECT_EQ(dir->CloseTable(t, false, false, false), 0); }

    TDataSession session;
    TDataDirectory* dir = nullptr;
};

struct Row {
    int32_t Key = 0;
    std::string Name;
};

// One more record in the caches only (the record filled, the record count
// raised), under the write lock the caller holds.
inline void AppendCached(TDataTable& t, int32_t key, const std::string& name) {
    TRecord* r = nullptr;
    if (!t.AllocRecord(nullptr, r)) RaiseError(KORUND_FILECORRUPT);
    r->Initialize(true);
    uint8_t* b = r->GetBuffer();
    const TFieldDesc* k = t.FieldDescriptor(1);
    const TFieldDesc* s = t.FieldDescriptor(2);
    b[k->NullOffset] = 1;
    le::PutI32(b + k->NullOffset + 1, key);
    b[s->NullOffset] = 1;
    std::strncpy(reinterpret_cast<char*>(b + s->NullOffset + 1), name.c_str(), 20);
    r->SetDirty(true);
    t.ReleaseRecord(r);
    t.IndexFile().IncRecordCount();
}

// An insert as the cursor layer makes it: write lock, record lock of the
// slot the insert takes, the record filled, the record count raised, then a
// shared table writes everything (an exclusive one raises its counters).
inline int32_t Append(TDataTable& t, int32_t key, const std::string& name) {
    t.LockWrite();
    const int32_t n = t.GetFreeRecordSlot();
    t.LockRecord(n);
    AppendCached(t, key, name);
    if (t.Exclusive())
        t.TouchHeaders(/*data=*/true, /*index=*/true, /*blob=*/false);
    else
        t.FlushBuffers(/*trim=*/false, /*forceDataHeader=*/false, /*forceIndexHeader=*/false, /*forceBlobHeader=*/false,
                       /*forceOSFlush=*/false);
    t.UnlockRecord(n);
    t.UnlockRecordSemaphore();
    t.UnlockWrite();
    return n;
}

inline Row Read(TDataTable& t, int32_t n) {
    TRecord* r = nullptr;
    Row row;
    if (!t.ReadRecord(nullptr, n, r)) return row;
    const uint8_t* b = r->GetBuffer();
    row.Key = le::I32(b + t.FieldDescriptor(1)->NullOffset + 1);
    row.Name = reinterpret_cast<const char*>(b + t.FieldDescriptor(2)->NullOffset + 1);
    t.ReleaseRecord(r);
    return row;
}

// A one-way channel between two processes.
class Pipe {
public:
    Pipe() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        if (fds_[0] >= 0) close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    void Send(char c) { (void)!write(fds_[1], &c, 1); }
    // The next character, or 0 after the timeout.
    char Receive(int timeoutMs = 20000) {
        pollfd p{fds_[0], POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return 0;
        char c = 0;
        if (read(fds_[0], &c, 1) != 1) return 0;
        return c;
    }

private:
    int fds_[2];
};

// Runs body in a child process; its result is the exit code.
inline pid_t Spawn(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (const EKorundEngineError& e) {
            code = 100 + (e.ErrorCode % 100);
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    return pid;
}

inline int Join(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace korund::tabletest
