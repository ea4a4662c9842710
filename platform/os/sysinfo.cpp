/*
 * Answers questions about the host, process, thread and user with system calls, each made afresh
 * except the thread id, which is kept per thread. Names come from the system as UTF-8 and leave as
 * CP1252. A failed lookup yields an empty name or version 0.0 and no error code.
 */
#include "platform/os/sysinfo.h"

#include <pthread.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace platform::os {

std::string GetLocalComputerName() {
    // The zeroed buffer and the size less one keep a terminating zero even when the name is cut.
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string name(buf);
    const auto dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    name = rtl::UpperCaseCp1252(rtl::Utf8ToCp1252(name));
    // Cut after the conversion, so the 15 bytes are 15 characters and not parts of UTF-8
    // sequences.
    if (name.size() > 15) name.resize(15);
    return name;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

namespace {

// Forks counted in the child: a thread's id noted before a fork is not the
// id of the child's one thread.
std::atomic<uint64_t> forks{0};

void CountFork() { forks.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

uint32_t GetCurrentThreadId() {
    static const bool counting = pthread_atfork(nullptr, nullptr, CountFork) == 0;
    thread_local uint64_t notedAt = ~uint64_t{0};
    thread_local uint32_t id = 0;
    const uint64_t now = forks.load(std::memory_order_relaxed);
    // The first call finds notedAt at all ones and asks the kernel. A forked child inherits the
    // noted id but sees a higher fork count, so it asks again. If the fork handler could not be
    // registered, every call asks.
    if (!counting || notedAt != now) {
        id = static_cast<uint32_t>(syscall(SYS_gettid));
        notedAt = now;
    }
    return id;
}

std::string GetUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buf(static_cast<size_t>(size));
    passwd pw{};
    passwd* result = nullptr;
    // An unknown user gives return value 0 with a null result, so both are tested.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name)
        return rtl::Utf8ToCp1252(result->pw_name);
    if (const char* user = std::getenv("USER")) return rtl::Utf8ToCp1252(user);
    return {};
}

OSVersion GetOSVersion() {
    OSVersion v;
    utsname u{};
    if (uname(&u) != 0) return v;
    const char* p = u.release;
    const char* end = p + std::char_traits<char>::length(p);
    auto r = std::from_chars(p, end, v.major);
    // "6.8.0-generic" gives 6 and 8; a missing part stays 0.
    if (r.ec == std::errc() && r.ptr < end && *r.ptr == '.') std::from_chars(r.ptr + 1, end, v.minor);
    return v;
}

}  // namespace platform::os
