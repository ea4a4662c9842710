/*
 * Reads whole files into strings and replaces files by writing a temporary sibling and renaming it
 * over the target. The overloads taking text resolve the path and hand on to the NativePath ones,
 * which do the work. The reads that tolerate a missing file run the plain read and then judge its
 * failure by the thread's last error, so nothing may overwrite that value in between. Opens, reads
 * and writes interrupted by a signal (EINTR) are repeated.
 */
#include "platform/os/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"

namespace platform::os {

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// A write may take fewer bytes than asked: if 6 of 10 go out, the next call starts at offset 6
// with 4 left. Empty content makes no call and succeeds.
bool WriteAll(int fd, std::string_view content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    uint64_t v = generator();
    for (int i = 0; i < 10; ++i, v /= 36) s += digits[v % 36];
    return s;
}

}  // namespace

std::optional<std::string> ReadWholeFile(std::string_view path, size_t limit) {
    const auto native = ResolvePath(path);
    if (!native) return std::nullopt;
    return ReadWholeFile(*native, limit);
}

std::optional<std::string> ReadWholeFile(const NativePath& native, size_t limit) {
    const int fd = OpenRetrying(native.CStr(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return std::nullopt;
    }
    struct stat st;
    // Opening with O_RDONLY also succeeds on a directory, so the type is checked on the open
    // descriptor before reading.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Taken over before close, which may change errno.
            SetLastErrorFromErrno(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Counts the bytes really read rather than st_size, so a file that grows meanwhile is
        // still held to the limit. Exactly limit bytes pass.
        if (content.size() + static_cast<size_t>(n) > limit) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            ::close(fd);
            return std::nullopt;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

namespace {

bool TakeIfPresent(std::optional<std::string> text, std::string& content) {
    content.clear();
    if (text) {
        content = std::move(*text);
        return true;
    }
    const uint32_t err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool ReadWholeFileIfPresent(std::string_view path, std::string& content, size_t limit) {
    return TakeIfPresent(ReadWholeFile(path, limit), content);
}

bool ReadWholeFileIfPresent(const NativePath& path, std::string& content, size_t limit) {
    return TakeIfPresent(ReadWholeFile(path, limit), content);
}

bool WriteFileAtomically(std::string_view path, std::string_view content, bool private_) {
    const auto resolved = ResolvePath(path);
    if (!resolved) return false;
    return WriteFileAtomically(*resolved, content, private_);
}

bool WriteFileAtomically(const NativePath& path, std::string_view content, bool private_) {
    const std::string* native = &path.Bytes();
    mode_t mode = private_ ? 0600 : 0666;
    bool keepMode = false;
    struct stat st;
    if (::stat(native->c_str(), &st) == 0) {
        // For root, access() grants writing even when no write bit is set, so the bits are tested
        // separately.
        if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(native->c_str(), W_OK) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        mode = st.st_mode & 07777;
        keepMode = true;
    }
    const auto slash = native->find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : native->substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? *native : native->substr(slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder + "." + name + "." + RandomSuffix() + ".new";
        fd = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a name collision is worth another random suffix.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    int err = 0;
    const auto step = [&err](bool done) {
        // Keeps the first failure, so that a later one during cleanup cannot hide the cause.
        if (!done && err == 0) err = errno ? errno : EIO;
        return done;
    };
    bool ok = step(WriteAll(fd, content));
    // The open above filtered mode through the umask; fchmod restores the replaced file's exact
    // bits.
    if (ok && keepMode) ok = step(::fchmod(fd, mode) == 0);
    // Flushed before the rename, so that the target's name is not moved to data still unwritten.
    if (ok) ok = step(::fsync(fd) == 0);
    if (!step(::close(fd) == 0)) ok = false;
    if (ok) ok = step(::rename(temp.c_str(), native->c_str()) == 0);
    if (!ok) ::unlink(temp.c_str());
    // Done after a failure too, because the temporary file was created in this folder. The
    // trailing slash is cut ("a/" becomes "a"), but the root stays "/".
    InvalidateDirectoryCache(folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder);
    if (!ok) SetLastErrorFromErrno(err);
    return ok;
}

}  // namespace platform::os
