#include "platform/os/sysinfo.h"

#include <pwd.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace platform::os {

std::string GetLocalComputerName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string name(buf);
    const auto dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    name = rtl::UpperCaseCp1252(rtl::Utf8ToCp1252(name));
    if (name.size() > 15) name.resize(15);
    return name;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

std::string GetUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buf(static_cast<size_t>(size));
    passwd pw{};
    passwd* result = nullptr;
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
    if (r.ec == std::errc() && r.ptr < end && *r.ptr == '.') std::from_chars(r.ptr + 1, end, v.minor);
    return v;
}

}  // namespace platform::os
