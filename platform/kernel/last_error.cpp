// GetLastError / SetLastError: one code per thread, as the platform keeps it,
// plus the one table that turns native errno values into platform codes.
#include "platform/kernel/last_error.h"

#include <winbase.h>

#include <cerrno>

namespace platform::kernel {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

struct ErrnoMapping {
    int native;
    DWORD platform;
};

constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},      {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},       {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},        {EISDIR, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},        {EBADF, ERROR_INVALID_HANDLE},
    {EEXIST, ERROR_FILE_EXISTS},         {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES}, {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},   {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},           {EINVAL, ERROR_INVALID_PARAMETER},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
};

}  // namespace

DWORD errorFromErrno(int error) {
    for (const ErrnoMapping& mapping : kErrnoMappings)
        if (mapping.native == error) return mapping.platform;
    return ERROR_GEN_FAILURE;
}

}  // namespace platform::kernel

DWORD WINAPI GetLastError(void) { return platform::kernel::lastError; }

void WINAPI SetLastError(DWORD dwErrCode) { platform::kernel::lastError = dwErrCode; }
