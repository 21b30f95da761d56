/*
 * Translates errno values into the platform's error codes and keeps the last error given to
 * SetLastSystemError, one per thread. The translation records nothing itself, so a caller that
 * wants the code kept has to store it.
 */
#include "Platform/SystemError.h"

#include <cerrno>

namespace Platform {

namespace {

thread_local std::uint32_t lastSystemError = ErrorSuccess;

} // namespace

std::uint32_t SystemErrorFromErrno(int errnoValue) noexcept
{
    switch (errnoValue) {
    case 0: return ErrorSuccess;
    case ENOENT: return ErrorFileNotFound;
    case ENOTDIR: return ErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorAccessDenied;
    case EBADF: return ErrorInvalidHandle;
    case ENOMEM: return ErrorNotEnoughMemory;
    case EINVAL: return ErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT: return ErrorDiskFull;
    case EEXIST: return ErrorAlreadyExists;
    case ENAMETOOLONG: return ErrorFilenameExcedRange;
    // Any errno value not listed above is reported as ErrorIoDevice.
    default: return ErrorIoDevice;
    }
}

std::uint32_t GetLastSystemError() noexcept
{
    return lastSystemError;
}

void SetLastSystemError(std::uint32_t error) noexcept
{
    lastSystemError = error;
}

} // namespace Platform
