#pragma once
// Helpers of the storage tests: a scratch folder per test, whole-file reads
// and writes, and catching the engine error code of a call.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/errors.h"

namespace korund::testutil {

// A journal that holds something: an empty one stays between commits, and
// an exclusive table's keeps its length with its head cleared.
inline bool JournalLeft(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[64] = {};
    if (!in.read(head, sizeof head) && in.gcount() == 0) return false;
    for (char c : head)
        if (c != 0) return true;
    return false;
}

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korund-storage-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        char* p = mkdtemp(buf.data());
        if (p) path_ = p;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Hands every regular file of the folder dir (a fuzz target's kept corpus)
// to replay as its file name and bytes; gives the number of files.
template <typename F>
int ReplayCorpus(const std::filesystem::path& dir, F&& replay) {
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        replay(entry.path().filename().string(), ReadAll(entry.path().string()));
        ++cases;
    }
    return cases;
}

// The engine error code a call raises; 0 when it raises none (-1 for any
// other exception).
template <typename F>
int ErrorCodeOf(F&& fn) {
    try {
        fn();
    } catch (const EKorundEngineError& e) {
        return e.ErrorCode;
    } catch (...) {
        return -1;
    }
    return 0;
}

// Runs body in a child process and gives its result as the child's exit code
// (98 when it throws, -1 when the child does not exit normally).
inline int InChildProcess(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 98;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While it lives, no file of this process may grow beyond size bytes: a write
// past it stops there and fails (as on a full disk) instead of raising
// SIGXFSZ. For child processes only (see InChildProcess).
class FileSizeLimit {
public:
    explicit FileSizeLimit(int64_t size) {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit lim = saved_;
        lim.rlim_cur = static_cast<rlim_t>(size);
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit saved_ {};
};

// The first offset at which two byte strings differ, or -1.
inline long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

}  // namespace korund::testutil
