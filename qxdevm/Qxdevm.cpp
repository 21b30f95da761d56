// The port monitor library over usblp.
#include "qxdevm/qxdevm.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long PortAcquire waits for a held port before it gives up and answers 0.
constexpr auto kAcquireWait = std::chrono::seconds(5);

// Start folders of the device lookup: FindMinor scans sysfs, and DeviceOpen appends "/usb/lpN" to
// dev.
struct Roots {
    std::string sysfs = "/sys/bus/usb/devices";
    std::string dev = "/dev";
};

// Process-wide state behind two independent locks: portLock guards only portHeld, deviceLock
// guards fd and roots. No function here takes both.
struct State {
    std::mutex portLock;
    std::condition_variable portReleased;
    bool portHeld = false;

    std::mutex deviceLock; // the open device and the roots
    // -1 means no device is open; one descriptor serves the whole process.
    int fd = -1;
    Roots roots;
    // Atomic rather than under deviceLock, so SetDeviceTimeout need not wait for a transfer that
    // holds that lock.
    std::atomic<std::uint32_t> timeoutMs{5000};
};

State& Global()
{
    static State* state = new State; // never destroyed: usable until the process ends
    return *state;
}

// The MDL field of an identifier ("MFG:..;MDL:..;"), or empty.
std::string ModelOf(const std::string& identifier)
{
    // For "MFG:A;MDL:X1;" field is 6, start 10 and end 12, which gives "X1". Without a closing
    // semicolon the rest of the text is taken, line end included.
    const std::size_t field = identifier.find("MDL:");
    if (field == std::string::npos) {
        return std::string();
    }
    const std::size_t start = field + 4;
    const std::size_t end = identifier.find(';', start);
    return identifier.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// usblp's minor of an interface folder (usbmisc/lpN, or usb/lpN on older kernels), or -1.
int MinorOf(const fs::path& interface)
{
    for (const char* group : {"usbmisc", "usb"}) {
        // The error_code overloads keep a missing folder from throwing; the loop then moves on to
        // the next group.
        std::error_code error;
        for (fs::directory_iterator it(interface / group, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.size() > 2 && name.compare(0, 2, "lp") == 0) {
                char* rest = nullptr;
                const long minor = std::strtol(name.c_str() + 2, &rest, 10);
                // The whole rest of the name must be digits: "lp0" gives 0, "lpx" is passed over.
                // A number too large for strtol comes back as LONG_MAX and fails the upper bound.
                if (*rest == 0 && minor >= 0 && minor < INT_MAX) {
                    return static_cast<int>(minor);
                }
            }
        }
    }
    return -1;
}

// The lowest usblp minor whose interface's identifier names model, or -1.
int FindMinor(const Roots& roots, const std::string& model)
{
    int best = -1;
    std::error_code error;
    for (fs::directory_iterator it(roots.sysfs, error), end; !error && it != end; it.increment(error)) {
        std::ifstream file(it->path() / "ieee1284_id", std::ios::binary);
        // Entries without a readable identifier are skipped.
        if (!file) {
            continue;
        }
        const std::string identifier((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string found = ModelOf(identifier);
        // An unterminated MDL field can carry the file's line end, which would defeat the exact,
        // case-sensitive comparison below.
        while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) {
            found.pop_back();
        }
        if (found != model) {
            continue;
        }
        const int minor = MinorOf(it->path());
        // Directory order is unspecified, so the scan runs to the end: minors 3 and then 1 give 1.
        // A match without a usblp node (-1) doesn't count.
        if (minor >= 0 && (best < 0 || minor < best)) {
            best = minor;
        }
    }
    return best;
}

// Waits until fd is ready for events or the deadline passes.
bool WaitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd one{fd, events, 0};
        // Once the deadline has passed, poll still checks once without waiting, so a timeout of 0
        // succeeds if the device is ready right now.
        const int ready = ::poll(&one, 1, left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0);
        if (ready > 0) {
            // A hang-up or error also counts as ready, so that the caller's read or write picks up
            // the actual result.
            return (one.revents & (events | POLLHUP | POLLERR)) != 0;
        }
        // Only an interrupting signal repeats the wait, with the remaining time computed afresh.
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

} // namespace

extern "C" {

// Ownership is a flag, not a locked mutex, so it outlasts this call and may be released from
// another thread. Answers 1 when taken, 0 after the wait runs out.
int PortAcquire(uint8_t)
{
    State& state = Global();
    std::unique_lock<std::mutex> guard(state.portLock);
    if (!state.portReleased.wait_for(guard, kAcquireWait, [&] { return !state.portHeld; })) {
        return 0;
    }
    state.portHeld = true;
    return 1;
}

// Answers 0 when the port isn't held. One wake-up is enough, since only one waiter can take the
// port.
int PortRelease(uint8_t)
{
    State& state = Global();
    {
        std::lock_guard<std::mutex> guard(state.portLock);
        if (!state.portHeld) {
            return 0;
        }
        state.portHeld = false;
    }
    state.portReleased.notify_one();
    return 1;
}

// The device is chosen by model alone; the numeric arguments are ignored. Answers 0 while another
// device is open, so DeviceClose must come first.
int DeviceOpen(uint32_t, uint32_t, uint16_t, uint16_t, const char* model)
{
    if (model == nullptr || *model == 0) {
        return 0;
    }
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.deviceLock);
    if (state.fd >= 0) {
        return 0;
    }
    const int minor = FindMinor(state.roots, model);
    if (minor < 0) {
        return 0;
    }
    const std::string node = state.roots.dev + "/usb/lp" + std::to_string(minor);
    // Non-blocking, so a transfer can't hang in read or write past its deadline; the waiting is
    // done in WaitReady.
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    state.fd = fd;
    return 1;
}

// Waits for a running transfer, because that holds deviceLock, so the descriptor isn't closed
// under it.
int DeviceClose(uint32_t)
{
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.deviceLock);
    if (state.fd < 0) {
        return 0;
    }
    ::close(state.fd);
    state.fd = -1;
    return 1;
}

// Answers 1 after the first read that brings data, which may be fewer than length bytes. On a
// time-out or error it answers 0 with count 0; refused arguments leave count untouched.
int DeviceRead(void* buffer, uint32_t length, uint32_t* count)
{
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.deviceLock);
    if (state.fd < 0 || count == nullptr || (buffer == nullptr && length != 0)) {
        return 0;
    }
    *count = 0;
    if (length == 0) {
        return 1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(state.timeoutMs.load());
    while (WaitReady(state.fd, POLLIN, deadline)) {
        const ssize_t got = ::read(state.fd, buffer, length);
        if (got > 0) {
            *count = static_cast<uint32_t>(got);
            return 1;
        }
        // End of data or a real error stops at once; EAGAIN and EINTR go back to waiting against
        // the same deadline.
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return 0;
}

// A partial write counts as success: if 60 of 100 bytes go out before the deadline, it answers 1
// with count 60. Callers must compare count with length.
int DeviceWrite(const void* buffer, uint32_t length, uint32_t* count)
{
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.deviceLock);
    if (state.fd < 0 || count == nullptr || (buffer == nullptr && length != 0)) {
        return 0;
    }
    *count = 0;
    if (length == 0) {
        return 1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(state.timeoutMs.load());
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t moved = 0;
    // One deadline covers all the pieces together; it isn't restarted after each write.
    while (moved < length && WaitReady(state.fd, POLLOUT, deadline)) {
        const ssize_t put = ::write(state.fd, bytes + moved, length - moved);
        if (put > 0) {
            moved += static_cast<std::uint32_t>(put);
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    *count = moved;
    return moved > 0 ? 1 : 0;
}

// Applies from the next transfer on; a running one keeps the deadline it computed at its start.
int SetDeviceTimeout(uint32_t timeoutMs)
{
    Global().timeoutMs.store(timeoutMs);
    return 1;
}

// A null argument keeps that root. The change affects later DeviceOpen calls, not a device already
// open.
void QxdevmSetRootsForTesting(const char* sysfsRoot, const char* devRoot)
{
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.deviceLock);
    if (sysfsRoot != nullptr) {
        state.roots.sysfs = sysfsRoot;
    }
    if (devRoot != nullptr) {
        state.roots.dev = devRoot;
    }
}

} // extern "C"
