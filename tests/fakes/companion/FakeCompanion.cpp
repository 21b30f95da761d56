// A scripted port monitor library: the seven entry points the device I/O library loads, each
// answering what the test scripted and recording its call, plus the script's own functions.
// Built as libqxdevm64.so; the variant built with FAKE_COMPANION_INCOMPLETE lacks PortRelease.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Transfer {
    int result = 1;
    std::vector<std::uint8_t> bytes; // a read's bytes
    std::int64_t count = -1;         // a write's reported count; -1: its whole size
};

struct Script {
    std::map<std::string, int> results;
    std::deque<Transfer> reads;
    std::deque<Transfer> writes;
    std::vector<std::string> calls;
    std::string joined;
};

std::mutex lock;
Script& State()
{
    static Script* script = new Script;
    return *script;
}

int ResultOf(const std::string& entry)
{
    const auto found = State().results.find(entry);
    return found == State().results.end() ? 1 : found->second;
}

std::string Hex(const void* data, std::uint32_t length)
{
    std::string text;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t i = 0; i < length; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += byte;
    }
    return text;
}

void Record(const std::string& call) { State().calls.push_back(call); }

} // namespace

// --- The script ---------------------------------------------------------------------------------

EXPORT void FakeCompanionReset()
{
    std::lock_guard<std::mutex> guard(lock);
    State() = Script();
}

// The answer of an entry point by name (default 1).
EXPORT void FakeCompanionSetResult(const char* entry, int result)
{
    std::lock_guard<std::mutex> guard(lock);
    State().results[entry] = result;
}

// The next read answers result and delivers these bytes (at most the count asked).
EXPORT void FakeCompanionQueueRead(int result, const void* bytes, std::uint32_t length)
{
    std::lock_guard<std::mutex> guard(lock);
    Transfer read;
    read.result = result;
    read.bytes.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length);
    State().reads.push_back(read);
}

// The next write answers result and reports count bytes written (-1: all of them).
EXPORT void FakeCompanionQueueWrite(int result, std::int64_t count)
{
    std::lock_guard<std::mutex> guard(lock);
    Transfer write;
    write.result = result;
    write.count = count;
    State().writes.push_back(write);
}

// Every call so far, one a line.
EXPORT const char* FakeCompanionCalls()
{
    std::lock_guard<std::mutex> guard(lock);
    State().joined.clear();
    for (const std::string& call : State().calls) {
        State().joined += call + "\n";
    }
    return State().joined.c_str();
}

// --- The entry points ---------------------------------------------------------------------------

EXPORT int PortAcquire(std::uint8_t port)
{
    std::lock_guard<std::mutex> guard(lock);
    Record("PortAcquire(" + std::to_string(port) + ")");
    return ResultOf("PortAcquire");
}

#ifndef FAKE_COMPANION_INCOMPLETE
EXPORT int PortRelease(std::uint8_t port)
{
    std::lock_guard<std::mutex> guard(lock);
    Record("PortRelease(" + std::to_string(port) + ")");
    return ResultOf("PortRelease");
}
#endif

EXPORT int DeviceOpen(std::uint32_t mode, std::uint32_t kind, std::uint16_t a, std::uint16_t b, const char* model)
{
    std::lock_guard<std::mutex> guard(lock);
    Record("DeviceOpen(" + std::to_string(mode) + "," + std::to_string(kind) + "," + std::to_string(a) + "," +
           std::to_string(b) + "," + (model != nullptr ? model : "(null)") + ")");
    return ResultOf("DeviceOpen");
}

EXPORT int DeviceClose(std::uint32_t mode)
{
    std::lock_guard<std::mutex> guard(lock);
    Record("DeviceClose(" + std::to_string(mode) + ")");
    return ResultOf("DeviceClose");
}

EXPORT int SetDeviceTimeout(std::uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> guard(lock);
    Record("SetDeviceTimeout(" + std::to_string(timeoutMs) + ")");
    return 1;
}

EXPORT int DeviceWrite(const void* data, std::uint32_t length, std::uint32_t* written)
{
    std::lock_guard<std::mutex> guard(lock);
    Record("DeviceWrite(" + Hex(data, length) + ")");
    Transfer write;
    write.result = ResultOf("DeviceWrite");
    if (!State().writes.empty()) {
        write = State().writes.front();
        State().writes.pop_front();
    }
    if (write.result != 0) {
        *written = write.count < 0 ? length : static_cast<std::uint32_t>(write.count);
    }
    return write.result;
}

EXPORT int DeviceRead(void* data, std::uint32_t length, std::uint32_t* read)
{
    std::lock_guard<std::mutex> guard(lock);
    Record("DeviceRead(" + std::to_string(length) + ")");
    Transfer reply;
    reply.result = ResultOf("DeviceRead");
    if (!State().reads.empty()) {
        reply = State().reads.front();
        State().reads.pop_front();
    }
    if (reply.result != 0) {
        const std::uint32_t count = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(reply.bytes.size()));
        for (std::uint32_t i = 0; i < count; ++i) {
            static_cast<std::uint8_t*>(data)[i] = reply.bytes[i];
        }
        *read = count;
    }
    return reply.result;
}
