#pragma once
// Named mutexes shared by every process of the user: created or opened by name, waited for with
// a time-out, released by the thread that owns them. The answers are the host's wait results.
//
// Ownership belongs to a thread and is recursive: the owning thread may wait again (each wait
// counts) and must release as often; any other thread, of this process or another, waits. When
// the owning thread ends, or its process dies, without releasing, the next waiter gets
// WaitAbandoned and owns the mutex from then on (with one level).
//
// On this host a mutex is a lock file per name in a folder private to the user
// ($XDG_RUNTIME_DIR/veltrix/locks, else veltrix/locks in the user's cache folder: $XDG_CACHE_HOME,
// else ~/.cache), held with flock; the folder is made with mode 0700. A name that holds '/', '\'
// or NUL, is not valid UTF-16, or is too long for a file name becomes a fixed-length hashed file
// name, the same in every process. Names are compared exactly (letter case counts). Each process
// keeps one lock per file for all its handles, so two handles of one name are one mutex. Closing
// the last handle of a process while a thread of it owns the mutex gives it up as abandoned.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Platform {

inline constexpr std::uint32_t WaitObject0 = 0x00000000u;   // WAIT_OBJECT_0: the caller owns the mutex
inline constexpr std::uint32_t WaitAbandoned = 0x00000080u; // WAIT_ABANDONED: owned, the last owner died holding it
inline constexpr std::uint32_t WaitTimeout = 0x00000102u;   // WAIT_TIMEOUT
inline constexpr std::uint32_t WaitFailed = 0xFFFFFFFFu;    // WAIT_FAILED: see GetLastSystemError
inline constexpr std::uint32_t Infinite = 0xFFFFFFFFu;      // INFINITE: wait without a time-out

class NamedMutex {
public:
    // Creates or opens the mutex called name (not empty). With initiallyOwned the calling thread
    // then tries once to take it, as a wait with time-out 0 would: the lock file outlives its
    // users, so "created" and "opened" cannot be told apart. Answers null with *error (when not
    // null) the system error (Platform/SystemError.h): ErrorInvalidParameter for an empty name,
    // ErrorPathNotFound without a home folder, or the error of making the lock folder or file.
    static std::unique_ptr<NamedMutex> Create(std::u16string_view name, bool initiallyOwned,
                                              std::uint32_t* error = nullptr);

    // Closes the handle; it does not release the mutex (see above for the last handle).
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits until the calling thread owns the mutex or timeoutMs milliseconds have passed (0:
    // look once; Infinite: no limit). Answers WaitObject0, WaitAbandoned, WaitTimeout, or
    // WaitFailed with the thread's last system error set.
    std::uint32_t wait(std::uint32_t timeoutMs) noexcept;

    // Gives up one level of the calling thread's ownership. False with the thread's last system
    // error ErrorNotOwner when the calling thread does not own the mutex.
    bool release() noexcept;

    // The lock file of this mutex.
    const std::string& filePath() const noexcept;

    struct Lock; // the process's one lock per file

private:
    explicit NamedMutex(std::shared_ptr<Lock> lock) noexcept;
    std::shared_ptr<Lock> lock_;
};

// The lock file that a mutex called name uses; empty when the lock folder cannot be found (no
// home folder). For tests and diagnostics.
std::string NamedMutexFilePath(std::u16string_view name);

} // namespace Platform
