// Files as kernel objects: CreateFileA opens a native descriptor through the
// path resolver and hands out a handle; ReadFile, WriteFile, GetFileSize and
// CloseHandle work on it. GetFileAttributesA shares the same name translation.
#include <winbase.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/path_resolver.h"

namespace platform::kernel {
namespace {

class FileObject final : public KernelObject {
public:
    FileObject(int fd, bool canRead, bool canWrite) : fd_(fd), canRead_(canRead), canWrite_(canWrite) {}
    ~FileObject() override { ::close(fd_); }
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    int fd() const { return fd_; }
    bool canRead() const { return canRead_; }
    bool canWrite() const { return canWrite_; }

private:
    int fd_;
    bool canRead_;
    bool canWrite_;
};

constexpr DWORD kGenericAll = 0x10000000u;

struct Disposition {
    int flags;             // added to the access mode
    bool reportsExisting;  // success on an existing file leaves ERROR_ALREADY_EXISTS
    bool createsFile;      // a missing leaf is created, not an error
};

std::optional<Disposition> dispositionFor(DWORD creation) {
    switch (creation) {
    case CREATE_NEW: return Disposition{O_CREAT | O_EXCL, false, true};
    case CREATE_ALWAYS: return Disposition{O_CREAT | O_TRUNC, true, true};
    case OPEN_EXISTING: return Disposition{0, false, false};
    case OPEN_ALWAYS: return Disposition{O_CREAT, true, true};
    case TRUNCATE_EXISTING: return Disposition{O_TRUNC, false, false};
    default: return std::nullopt;
    }
}

// The native access mode: truncation needs a writable descriptor even when
// the caller asked only to read (the object still refuses such writes), and a
// handle without access rights only names the file unless it must create it.
int nativeAccessMode(bool canRead, bool canWrite, int dispositionFlags) {
    if (dispositionFlags & O_TRUNC) return (canRead || !canWrite) ? O_RDWR : O_WRONLY;
    if (canRead && canWrite) return O_RDWR;
    if (canWrite) return O_WRONLY;
    if (canRead) return O_RDONLY;
    return (dispositionFlags & O_CREAT) ? O_RDONLY : O_PATH;
}

int openRetrying(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

DWORD errorForMissing(PathState state) {
    return state == PathState::ParentMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}

std::shared_ptr<FileObject> fileFor(HANDLE handle) {
    auto file = lookupHandleAs<FileObject>(handle);
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

}  // namespace
}  // namespace platform::kernel

using namespace platform::kernel;

// Share modes are accepted and not enforced: native files have no share locks
// to map them to, so every open behaves as if the others allowed all sharing.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                          LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                          DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/) {
    const std::optional<Disposition> disposition = dispositionFor(dwCreationDisposition);
    if (lpFileName == nullptr || !disposition) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (*lpFileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool canRead = (dwDesiredAccess & (GENERIC_READ | kGenericAll)) != 0;
    const bool canWrite = (dwDesiredAccess & (GENERIC_WRITE | kGenericAll)) != 0;
    if (dwCreationDisposition == TRUNCATE_EXISTING && !canWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    const ResolvedPath path = resolvePath(lpFileName);
    if (path.state == PathState::ParentMissing || (path.state == PathState::LeafMissing && !disposition->createsFile)) {
        SetLastError(errorForMissing(path.state));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    if (path.state == PathState::Exists && ::stat(path.nativePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        // The platform opens directories only through a flag the program never passes.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    const int mode = nativeAccessMode(canRead, canWrite, disposition->flags);
    bool existed = false;
    int fd = -1;
    if (disposition->reportsExisting) {
        // Creating exclusively first tells a new file from an existing one without a race.
        fd = openRetrying(path.nativePath, mode | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) {
            existed = true;
            fd = openRetrying(path.nativePath, mode | (disposition->flags & ~O_CREAT));
        }
    } else {
        fd = openRetrying(path.nativePath, mode | disposition->flags);
    }
    if (fd < 0) {
        SetLastError(errorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<FileObject>(fd, canRead, canWrite);
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = insertHandle(std::move(file));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    auto file = fileFor(hFile);
    if (!file) return FALSE;
    // Overlapped input is not offered: every platform file is opened for plain reads.
    if (lpOverlapped != nullptr || lpNumberOfBytesRead == nullptr ||
        (lpBuffer == nullptr && nNumberOfBytesToRead != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->canRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto* out = static_cast<char*>(lpBuffer);
    DWORD total = 0;
    // A short native read is not the end of the file; only a zero read is.
    while (total < nNumberOfBytesToRead) {
        const ssize_t got = ::read(file->fd(), out + total, nNumberOfBytesToRead - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *lpNumberOfBytesRead = total;
            SetLastError(errorFromErrno(errno));
            return FALSE;
        }
        if (got == 0) break;
        total += static_cast<DWORD>(got);
    }
    *lpNumberOfBytesRead = total;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    auto file = fileFor(hFile);
    if (!file) return FALSE;
    if (lpOverlapped != nullptr || lpNumberOfBytesWritten == nullptr ||
        (lpBuffer == nullptr && nNumberOfBytesToWrite != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->canWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto* in = static_cast<const char*>(lpBuffer);
    DWORD total = 0;
    while (total < nNumberOfBytesToWrite) {
        const ssize_t put = ::write(file->fd(), in + total, nNumberOfBytesToWrite - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            *lpNumberOfBytesWritten = total;
            SetLastError(put < 0 ? errorFromErrno(errno) : ERROR_DISK_FULL);
            return FALSE;
        }
        total += static_cast<DWORD>(put);
    }
    *lpNumberOfBytesWritten = total;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto file = fileFor(hFile);
    if (!file) return INVALID_FILE_SIZE;
    struct stat info;
    if (::fstat(file->fd(), &info) != 0) {
        SetLastError(errorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    // A size whose low part is all ones is told from failure by the cleared code.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    if (!removeHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (*lpFileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    const ResolvedPath path = resolvePath(lpFileName);
    if (path.state != PathState::Exists) {
        SetLastError(errorForMissing(path.state));
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info;
    if (::stat(path.nativePath.c_str(), &info) != 0) {
        SetLastError(errorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // The platform's read-only flag belongs to the file; the owner's write bit is its nearest twin.
    if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}
