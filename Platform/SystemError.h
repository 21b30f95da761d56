#pragma once
// The system error numbers that the layer's services answer, in the host's Windows numbering,
// and the calling thread's last system error, which calls that answer only a failure flag (a
// failed wait, a null block) leave behind.

#include <cstdint>

namespace Platform {

enum SystemError : std::uint32_t {
    ErrorSuccess = 0,              // ERROR_SUCCESS
    ErrorFileNotFound = 2,         // ERROR_FILE_NOT_FOUND
    ErrorPathNotFound = 3,         // ERROR_PATH_NOT_FOUND: also "the user has no home folder"
    ErrorAccessDenied = 5,         // ERROR_ACCESS_DENIED
    ErrorInvalidHandle = 6,        // ERROR_INVALID_HANDLE
    ErrorNotEnoughMemory = 8,      // ERROR_NOT_ENOUGH_MEMORY
    ErrorInvalidParameter = 87,    // ERROR_INVALID_PARAMETER
    ErrorDiskFull = 112,           // ERROR_DISK_FULL
    ErrorAlreadyExists = 183,      // ERROR_ALREADY_EXISTS
    ErrorFilenameExcedRange = 206, // ERROR_FILENAME_EXCED_RANGE
    ErrorNotOwner = 288,           // ERROR_NOT_OWNER: a mutex released by a thread that does not own it
    ErrorIoDevice = 1117,          // ERROR_IO_DEVICE: any other failure of the host's file system
};

// The Windows number of a host errno value.
std::uint32_t SystemErrorFromErrno(int errnoValue) noexcept;

std::uint32_t GetLastSystemError() noexcept;
void SetLastSystemError(std::uint32_t error) noexcept;

} // namespace Platform
