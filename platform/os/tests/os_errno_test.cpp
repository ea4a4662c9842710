// errno -> Windows error numbers -> engine codes.
#include "platform/os/oserror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/os/lasterror.h"

using namespace platform::os;

TEST(ErrnoMapping, WindowsNumbersForErrno) {
    struct Case {
        int err;
        uint32_t windows;
    };
    // Several errno values share one number, such as EMFILE and ENFILE with 4, or ENOSPC and
    // EDQUOT with 112, so the mapping cannot be reversed.
    const Case cases[] = {
        {0, 0},
        {ENOENT, 2},   {ENOTDIR, 3},  {EMFILE, 4},   {ENFILE, 4},   {EACCES, 5},   {EPERM, 5},
        {EROFS, 5},    {EISDIR, 5},   {EBADF, 6},    {ENOMEM, 8},   {ENODEV, 15},  {EXDEV, 17},
        {ETXTBSY, 32}, {EAGAIN, 33},  {ENOLCK, 36},  {EEXIST, 80},  {EINVAL, 87},  {ENOSPC, 112},
        {EDQUOT, 112}, {ENOTEMPTY, 145}, {ENAMETOOLONG, 206}, {ELOOP, 1921}, {EIO, 1117},
        {EPROTO, 31},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrnoToWindowsError(c.err), c.windows) << "errno " << c.err;
}

TEST(ErrnoMapping, EngineCodesForWindowsNumbers) {
    struct Case {
        uint32_t windows;
        uint16_t engine;
    };
    // 11047 is expected for lock conflicts and existing files, but also for 0 and 1117, so this
    // engine code alone does not tell the cause.
    const Case cases[] = {
        {2, 11010},  {3, 11010},  {4, 11012},  {5, 11013},  {32, 11013}, {65, 11013},
        {6, 11014},  {8, 11016},  {15, 11023}, {17, 11025}, {33, 11047}, {80, 11047},
        {112, 11047}, {183, 11047}, {0, 11047}, {1117, 11047},
    };
    for (const Case& c : cases) EXPECT_EQ(OSErrorToEngineError(c.windows), c.engine) << "error " << c.windows;
}

TEST(ErrnoMapping, TheLastErrorBelongsToTheThread) {
    EXPECT_EQ(SetLastErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // 99 is neither the expected 0 nor an error set here, so a 0 afterwards shows that the thread
    // really stored its own value.
    uint32_t seen = 99;
    std::thread([&] {
        seen = GetLastError();
        SetLastErrorFromErrno(ENOENT);
    }).join();
    EXPECT_EQ(seen, 0u);
    // The other thread has set its error and been joined by now; ERROR_ACCESS_DENIED here means
    // its ENOENT went to a separate slot.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}
