#include "Platform/NamedMutex.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Platform/Linux/UserFolders.h"
#include "Platform/Linux/Utf8.h"
#include "Platform/SystemError.h"

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// Longest name kept as it stands: a file name holds 255 bytes, less the prefix.
constexpr std::size_t kMaxPlainName = 253;
// The file lock is polled: waits start short and settle at this interval.
constexpr auto kLongestPause = std::chrono::milliseconds(8);

// The lock file holds one byte: 1 while a thread owns the mutex, 0 once it released it. A holder
// that dies leaves the 1 behind, which the next owner reports as abandoned.
constexpr unsigned char kOwned = 1;
constexpr unsigned char kReleased = 0;

// FNV-1a with 128 bits over the name's UTF-16 units (low byte first): fixed length, the same in
// every process, and wide enough that two names of one user never meet by chance.
std::string HashedFileName(std::u16string_view name)
{
    using u128 = unsigned __int128;
    const u128 prime = (static_cast<u128>(0x0000000001000000ull) << 64) | 0x000000000000013Bull;
    u128 hash = (static_cast<u128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
    for (const char16_t unit : name) {
        for (const unsigned byte : {unit & 0xFFu, (unit >> 8) & 0xFFu}) {
            hash ^= byte;
            hash *= prime;
        }
    }
    static const char hex[] = "0123456789abcdef";
    std::string out = "h-";
    for (int shift = 124; shift >= 0; shift -= 4) {
        out += hex[static_cast<unsigned>(hash >> shift) & 0xF];
    }
    return out;
}

std::string FileNameOf(std::u16string_view name)
{
    bool valid = true;
    const std::string utf8 = Detail::ToUtf8(name, &valid);
    if (valid && utf8.size() <= kMaxPlainName &&
        utf8.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos) {
        return "m-" + utf8;
    }
    return HashedFileName(name);
}

std::string LockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base = runtime != nullptr && runtime[0] == '/' ? std::string(runtime)
                                                                       : Detail::XdgFolder("XDG_CACHE_HOME", ".cache");
    return base.empty() ? std::string() : base + "/veltrix/locks";
}

// Makes the lock folder and checks that it is the user's own, private folder.
std::uint32_t PrepareLockFolder(const std::string& folder)
{
    const std::uint32_t made = Detail::MakePrivateFolders(folder);
    if (made != ErrorSuccess) {
        return made;
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        return SystemErrorFromErrno(errno);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return ErrorAccessDenied; // somebody else's folder, or a link: never lock in it
    }
    if ((st.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
        return SystemErrorFromErrno(errno);
    }
    return ErrorSuccess;
}

int OpenLockFile(const std::string& path)
{
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void WriteMark(int fd, unsigned char mark)
{
    // A mark that cannot be written only loses the abandonment report, never the lock.
    while (pwrite(fd, &mark, 1, 0) < 0 && errno == EINTR) {
    }
}

bool ReadMarkOwned(int fd)
{
    unsigned char mark = kReleased;
    ssize_t got;
    while ((got = pread(fd, &mark, 1, 0)) < 0 && errno == EINTR) {
    }
    return got == 1 && mark == kOwned;
}

// How often a waiter looks whether the thread of this process that owns the mutex still runs.
constexpr auto kOwnerCheck = std::chrono::milliseconds(50);

bool ThreadAlive(pid_t thread)
{
    return tgkill(getpid(), thread, 0) == 0 || errno != ESRCH;
}

enum class FileLock { Taken, TimedOut, Failed };

// Takes the file lock by polling it to the deadline with a growing pause.
FileLock TakeFileLock(int fd, bool forever, Clock::time_point deadline, int* error)
{
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return FileLock::Taken;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            *error = errno;
            return FileLock::Failed;
        }
        const Clock::time_point now = Clock::now();
        if (!forever && now >= deadline) {
            return FileLock::TimedOut;
        }
        std::this_thread::sleep_for(forever ? pause : std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

} // namespace

struct NamedMutex::Lock {
    std::string path;
    std::mutex mutex;
    std::condition_variable freed;
    int fd = -1;
    pid_t process = 0;    // the process that opened fd
    pid_t owner = 0;      // the owning thread, or the thread taking the file lock; 0 for none
    std::uint32_t levels = 0; // 0 while the owner is still taking the file lock

    // Closing the file gives the file lock up. A thread of this process that still owns the
    // mutex leaves its mark behind, so the next owner hears that the mutex was abandoned.
    ~Lock()
    {
        if (fd >= 0) {
            close(fd);
        }
    }

    // A child of fork() shares the parent's open file, and with it the parent's file lock: it
    // opens its own, and owns nothing the parent's threads owned.
    std::uint32_t ownFile()
    {
        if (process == getpid()) {
            return ErrorSuccess;
        }
        if (fd >= 0) {
            close(fd);
        }
        owner = 0;
        levels = 0;
        fd = OpenLockFile(path);
        if (fd < 0) {
            return SystemErrorFromErrno(errno);
        }
        process = getpid();
        return ErrorSuccess;
    }
};

namespace {

struct LockTable {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<NamedMutex::Lock>> locks;
};

LockTable& Table()
{
    static LockTable* const table = new LockTable; // never destroyed: handles may close at exit
    return *table;
}

} // namespace

std::string NamedMutexFilePath(std::u16string_view name)
{
    const std::string folder = LockFolder();
    return folder.empty() ? std::string() : folder + "/" + FileNameOf(name);
}

std::unique_ptr<NamedMutex> NamedMutex::Create(std::u16string_view name, bool initiallyOwned, std::uint32_t* error)
{
    std::uint32_t ignored = ErrorSuccess;
    std::uint32_t& answer = error != nullptr ? *error : ignored;
    answer = ErrorSuccess;
    if (name.empty()) {
        answer = ErrorInvalidParameter;
        return nullptr;
    }
    try {
        const std::string folder = LockFolder();
        if (folder.empty()) {
            answer = ErrorPathNotFound;
            return nullptr;
        }
        answer = PrepareLockFolder(folder);
        if (answer != ErrorSuccess) {
            return nullptr;
        }
        const std::string path = folder + "/" + FileNameOf(name);
        std::shared_ptr<Lock> lock;
        {
            LockTable& table = Table();
            std::lock_guard<std::mutex> guard(table.mutex);
            std::weak_ptr<Lock>& slot = table.locks[path];
            lock = slot.lock();
            if (!lock) {
                auto made = std::make_shared<Lock>();
                made->path = path;
                made->fd = OpenLockFile(path);
                if (made->fd < 0) {
                    answer = SystemErrorFromErrno(errno);
                    table.locks.erase(path);
                    return nullptr;
                }
                made->process = getpid();
                slot = made;
                lock = std::move(made);
            }
        }
        std::unique_ptr<NamedMutex> mutex(new NamedMutex(std::move(lock)));
        if (initiallyOwned) {
            mutex->wait(0);
        }
        return mutex;
    } catch (const std::bad_alloc&) {
        answer = ErrorNotEnoughMemory;
        return nullptr;
    }
}

NamedMutex::NamedMutex(std::shared_ptr<Lock> lock) noexcept : lock_(std::move(lock)) {}

NamedMutex::~NamedMutex()
{
    // The last handle of the process takes the table's entry with it.
    LockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    const std::string path = lock_->path;
    lock_.reset();
    const auto it = table.locks.find(path);
    if (it != table.locks.end() && it->second.expired()) {
        table.locks.erase(it);
    }
}

const std::string& NamedMutex::filePath() const noexcept
{
    return lock_->path;
}

std::uint32_t NamedMutex::wait(std::uint32_t timeoutMs) noexcept
{
    const bool forever = timeoutMs == Infinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    const pid_t self = gettid();
    Lock& lock = *lock_;
    try {
        std::unique_lock<std::mutex> guard(lock.mutex);
        const std::uint32_t opened = lock.ownFile();
        if (opened != ErrorSuccess) {
            SetLastSystemError(opened);
            return WaitFailed;
        }
        if (lock.owner == self && lock.levels > 0) {
            ++lock.levels;
            return WaitObject0;
        }
        // First the other threads of this process, then the other processes. An owner thread
        // that ended without releasing is looked for now and then: its ownership passes on as
        // abandoned (the file lock, held by this process's file, stays taken meanwhile).
        while (lock.owner != 0) {
            if (lock.levels > 0 && !ThreadAlive(lock.owner)) {
                lock.owner = 0;
                break;
            }
            const Clock::time_point wake = Clock::now() + kOwnerCheck;
            if (forever || wake < deadline) {
                lock.freed.wait_until(guard, wake);
            } else if (lock.freed.wait_until(guard, deadline) == std::cv_status::timeout && lock.owner != 0) {
                return WaitTimeout;
            }
        }
        lock.owner = self;
        lock.levels = 0;
        const int fd = lock.fd;
        guard.unlock();
        int error = 0;
        const FileLock taken = TakeFileLock(fd, forever, deadline, &error);
        guard.lock();
        if (taken != FileLock::Taken) {
            lock.owner = 0;
            lock.freed.notify_all();
            if (taken == FileLock::TimedOut) {
                return WaitTimeout;
            }
            SetLastSystemError(SystemErrorFromErrno(error));
            return WaitFailed;
        }
        const bool abandoned = ReadMarkOwned(fd);
        WriteMark(fd, kOwned);
        lock.levels = 1;
        return abandoned ? WaitAbandoned : WaitObject0;
    } catch (const std::system_error&) {
        SetLastSystemError(ErrorInvalidHandle);
        return WaitFailed;
    }
}

bool NamedMutex::release() noexcept
{
    Lock& lock = *lock_;
    std::lock_guard<std::mutex> guard(lock.mutex);
    if (lock.process != getpid() || lock.owner != gettid() || lock.levels == 0) {
        SetLastSystemError(ErrorNotOwner);
        return false;
    }
    if (--lock.levels == 0) {
        WriteMark(lock.fd, kReleased);
        flock(lock.fd, LOCK_UN);
        lock.owner = 0;
        lock.freed.notify_all();
    }
    return true;
}

} // namespace Platform
