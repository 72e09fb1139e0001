// How kernel internals turn a native errno value into the platform's error
// number before storing it with SetLastError.
#pragma once

#include <windef.h>

namespace platform::kernel {

// The platform's error number for a native errno value.
DWORD errorFromErrno(int error);

}  // namespace platform::kernel
