// Named mutexes: per-thread recursive ownership inside one process, mutual exclusion between
// processes, a holder that dies, time-outs, how names become lock files, and the lock folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/NamedMutex.h"
#include "Platform/SystemError.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Platform::NamedMutex;
using Platform::WaitAbandoned;
using Platform::WaitObject0;
using Platform::WaitTimeout;

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A probe process with its standard output on a pipe; killed and reaped at the end.
class Probe {
public:
    explicit Probe(const std::vector<std::string>& arguments)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        std::vector<std::string> all{NAMED_MUTEX_PROBE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start the probe";
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Probe()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
        close(out_);
    }

    // The probe's next line, without its end; empty when none came within 20 s.
    std::string readLine()
    {
        std::string line;
        char c = 0;
        pollfd p{out_, POLLIN, 0};
        while (poll(&p, 1, 20000) == 1 && read(out_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    void signal(int number) { kill(pid_, number); }
    // The exit status, or -1 for a probe that did not exit by itself.
    int wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/named-mutex-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        hadRuntime_ = saved != nullptr;
        savedRuntime_ = hadRuntime_ ? saved : "";
        setenv("XDG_RUNTIME_DIR", (base_ / "run").c_str(), 1);
    }
    void TearDown() override
    {
        if (hadRuntime_) {
            setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path lockFolder() const { return base_ / "run" / "veltrix" / "locks"; }

    static std::unique_ptr<NamedMutex> Make(const std::string& name)
    {
        std::uint32_t error = 0xFFFF;
        auto mutex = NamedMutex::Create(Wide(name), false, &error);
        EXPECT_TRUE(mutex) << name;
        EXPECT_EQ(error, Platform::ErrorSuccess) << name;
        return mutex;
    }

    fs::path base_;
    bool hadRuntime_ = false;
    std::string savedRuntime_;
};

// A second thread waits while the first owns the mutex, however often the first took it and
// through however many handles; a thread that does not own it cannot release it.
TEST_F(NamedMutexTest, OwnershipBelongsToAThreadAndIsRecursive)
{
    auto mutex = Make("threads");
    auto sameName = Make("threads");
    ASSERT_EQ(mutex->wait(0), WaitObject0);
    EXPECT_EQ(mutex->wait(1000), WaitObject0) << "the owner takes it again at once";
    EXPECT_EQ(sameName->wait(0), WaitObject0) << "a second handle of the name is the same mutex";

    // Two of the three levels given back: the other thread still has to wait.
    EXPECT_TRUE(sameName->release());
    EXPECT_TRUE(mutex->release());
    std::atomic<bool> looked{false};
    std::atomic<bool> released{false};
    std::uint32_t early = 0, late = 0, notOwnerError = 0;
    bool otherReleased = true;
    std::thread other([&] {
        early = mutex->wait(0);
        otherReleased = mutex->release();
        notOwnerError = Platform::GetLastSystemError();
        looked = true;
        late = mutex->wait(Platform::Infinite);
        EXPECT_TRUE(released.load()) << "the wait ended before the owner let go";
        mutex->release();
    });
    while (!looked) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the other thread is in its wait
    released = true;
    EXPECT_TRUE(mutex->release());
    other.join();
    EXPECT_EQ(early, WaitTimeout);
    EXPECT_FALSE(otherReleased);
    EXPECT_EQ(notOwnerError, Platform::ErrorNotOwner);
    EXPECT_EQ(late, WaitObject0);

    EXPECT_FALSE(mutex->release()) << "nobody owns it now";
    EXPECT_EQ(Platform::GetLastSystemError(), Platform::ErrorNotOwner);
}

// A thread that ends while it owns the mutex leaves it abandoned to the next waiter of its
// process, as a process that dies does to the others.
TEST_F(NamedMutexTest, ThreadThatEndsOwningItLeavesItAbandoned)
{
    auto mutex = Make("thread-ends");
    std::uint32_t taken = 0;
    std::thread([&] {
        taken = mutex->wait(0);
        mutex->wait(0);
    }).join();
    ASSERT_EQ(taken, WaitObject0);
    EXPECT_EQ(mutex->wait(5000), WaitAbandoned);
    EXPECT_TRUE(mutex->release()) << "one level: the ended thread's levels are not inherited";
    EXPECT_FALSE(mutex->release());
    EXPECT_EQ(mutex->wait(0), WaitObject0);
    EXPECT_TRUE(mutex->release());
}

// A held mutex times out at once for 0 and after the time given otherwise, whether a thread of
// this process holds it or another process does.
TEST_F(NamedMutexTest, WaitsOnAHeldMutexTimeOut)
{
    auto mutex = Make("held");
    std::thread holderThread;
    std::atomic<bool> done{false};
    for (const bool otherProcess : {false, true}) {
        SCOPED_TRACE(otherProcess ? "held by another process" : "held by another thread");
        std::unique_ptr<Probe> probe;
        if (otherProcess) {
            probe = std::make_unique<Probe>(std::vector<std::string>{"hold", "held"});
            ASSERT_EQ(probe->readLine(), "0");
        } else {
            std::atomic<bool> holding{false};
            holderThread = std::thread([&] {
                mutex->wait(Platform::Infinite);
                holding = true;
                while (!done) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                mutex->release();
            });
            while (!holding) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        for (const std::uint32_t timeout : {0u, 200u}) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(mutex->wait(timeout), WaitTimeout) << timeout;
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout)) << timeout;
        }
        if (!otherProcess) {
            done = true;
            holderThread.join();
        }
    }
}

// Two processes add one to a number in a file 500 times each, under the mutex: no increment is
// lost.
TEST_F(NamedMutexTest, ProcessesExcludeEachOther)
{
    const std::string counter = (base_ / "counter").string();
    std::ofstream(counter) << 0 << '\n';
    Probe first({"count", "counter", counter, "500"});
    Probe second({"count", "counter", counter, "500"});
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);
    long value = 0;
    std::ifstream(counter) >> value;
    EXPECT_EQ(value, 1000);
}

// A child of fork() shares its parent's open files, not its ownership: it must wait.
TEST_F(NamedMutexTest, ForkedChildDoesNotInheritOwnership)
{
    auto mutex = Make("forked");
    ASSERT_EQ(mutex->wait(0), WaitObject0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool waits = mutex->wait(0) == WaitTimeout;
        const bool cannotRelease = !mutex->release();
        _exit(waits && cannotRelease ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(mutex->release());
}

// The holder dies: the next waiter hears that it was abandoned, and owns the mutex.
TEST_F(NamedMutexTest, KilledHolderLeavesItAbandoned)
{
    auto mutex = Make("abandoned");
    {
        Probe holder({"hold", "abandoned"});
        ASSERT_EQ(holder.readLine(), "0");
        EXPECT_EQ(mutex->wait(0), WaitTimeout);
        holder.signal(SIGKILL);
        EXPECT_EQ(holder.wait(), -1);
    }
    EXPECT_EQ(mutex->wait(5000), WaitAbandoned);
    std::uint32_t other = 0;
    std::thread([&] { other = mutex->wait(0); }).join();
    EXPECT_EQ(other, WaitTimeout) << "the abandoned mutex is owned by the waiter";
    EXPECT_TRUE(mutex->release());
    EXPECT_EQ(mutex->wait(0), WaitObject0) << "a proper release is no abandonment";
    EXPECT_TRUE(mutex->release());
}

// A name that could not be a file name becomes a hashed one of fixed length, the same in every
// process; other names stay readable. Every name has a file of its own.
TEST_F(NamedMutexTest, NamesBecomeOneFileEach)
{
    const struct {
        const char* label;
        std::string name;
        bool hashed;
    } cases[] = {
        {"a plain name", "c:_programdata_app_printerdata_cachedata.xml_mutex", false},
        {"the same in upper case", "C:_PROGRAMDATA_APP_PRINTERDATA_CACHEDATA.XML_MUTEX", false},
        {"300 characters", std::string(300, 'm'), true},
        {"the longest name kept as it stands", std::string(253, 'k'), false},
        {"one character more", std::string(254, 'k'), true},
        {"a slash", "Global/cache", true},
        {"a backslash", "Global\\cache", true},
        {"a dot-dot", "..", false},
    };
    std::set<std::string> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Platform::NamedMutexFilePath(Wide(c.name));
        ASSERT_EQ(fs::path(path).parent_path(), lockFolder());
        const std::string file = fs::path(path).filename().string();
        if (c.hashed) {
            EXPECT_EQ(file.size(), 34u) << file;
            EXPECT_EQ(file.find_first_not_of("h-0123456789abcdef"), std::string::npos) << file;
        } else {
            EXPECT_EQ(file, "m-" + c.name);
        }
        EXPECT_TRUE(files.insert(file).second) << "two names share " << file;

        Probe probe({"path", c.name});
        EXPECT_EQ(probe.readLine(), path) << "another process finds the same file";
        EXPECT_EQ(probe.wait(), 0);

        auto mutex = Make(c.name);
        ASSERT_TRUE(mutex);
        EXPECT_EQ(mutex->filePath(), path);
        EXPECT_TRUE(fs::is_regular_file(path));
    }
    std::size_t inFolder = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(lockFolder())) {
        ++inFolder;
    }
    EXPECT_EQ(inFolder, std::size(cases));
    std::uint32_t error = 0;
    EXPECT_FALSE(NamedMutex::Create(u"", false, &error));
    EXPECT_EQ(error, Platform::ErrorInvalidParameter);
}

// The lock folder is private: made 0700, narrowed to 0700 when found wider, and refused when it
// belongs to another user.
TEST_F(NamedMutexTest, LockFolderIsPrivateToTheUser)
{
    ASSERT_TRUE(Make("first"));
    struct stat st {};
    ASSERT_EQ(stat(lockFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    ASSERT_EQ(chmod(lockFolder().c_str(), 0755), 0);
    ASSERT_TRUE(Make("second"));
    ASSERT_EQ(stat(lockFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    if (geteuid() == 0) {
        ASSERT_EQ(chown(lockFolder().c_str(), 54321, 54321), 0);
        std::uint32_t error = 0;
        EXPECT_FALSE(NamedMutex::Create(u"third", false, &error));
        EXPECT_EQ(error, Platform::ErrorAccessDenied);
    }
}

} // namespace
