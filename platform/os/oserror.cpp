/*
 * Translates failures in two steps: errno to a Windows error number, then that number to the
 * engine's code. Both tables have a default, so an unlisted value still gets a code. ENOENT, for
 * example, becomes 2 and then 11010. Only SetLastErrorFromErrno changes state, the thread's last
 * error.
 */
#include "platform/os/oserror.h"

#include <cerrno>

#include "platform/os/lasterror.h"

namespace platform::os {

uint32_t ErrnoToWindowsError(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENODEV:
        case ENXIO:
            return ERROR_INVALID_DRIVE;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case EBUSY:
            return ERROR_BUSY;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Compiled only where the two values differ, since a repeated case value is an error.
        case EWOULDBLOCK:
#endif
        case EDEADLK:
            return ERROR_LOCK_VIOLATION;
        case ENOLCK:
            return ERROR_SHARING_BUFFER_EXCEEDED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case EINVAL:
        case ESPIPE:
        case EOVERFLOW:
            return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ELOOP:
            return ERROR_CANT_RESOLVE_FILENAME;
        case EIO:
            return ERROR_IO_DEVICE;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        // On Linux ENOTSUP and EOPNOTSUPP are one value, so this takes in both.
        case ENOTSUP:
            return ERROR_NOT_SUPPORTED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

uint32_t SetLastErrorFromErrno(int err) {
    const uint32_t code = ErrnoToWindowsError(err);
    SetLastError(code);
    return code;
}

// Takes a Windows number, not an errno: EACCES is 13 on Linux and would fall to 11047 here, while
// its translation 5 gives 11013.
uint16_t OSErrorToEngineError(uint32_t windowsError) {
    switch (windowsError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return 11010;
        case ERROR_TOO_MANY_OPEN_FILES:
            return 11012;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED:
            return 11013;
        case ERROR_INVALID_HANDLE:
            return 11014;
        case ERROR_NOT_ENOUGH_MEMORY:
            return 11016;
        case ERROR_INVALID_DRIVE:
            return 11023;
        case ERROR_NOT_SAME_DEVICE:
            return 11025;
        // Also reached by numbers the first table tells apart: EEXIST gives 80 and ENOSPC 112, and
        // both end as 11047.
        default:
            return 11047;
    }
}

}  // namespace platform::os
