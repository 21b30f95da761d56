#pragma once
// The scripted port monitor library (companion/FakeCompanion.cpp) from the test's side, and the
// fake of the folder the device I/O library loads it from.
//
//     fakes::FakeCompanionFolder folder(fakes::FakeCompanion::Folder()); // loads the fake
//     fakes::FakeCompanion companion;  // holds it loaded, so the script outlives each load
//     companion.queueRead(1, {0x41});
//
// The test keeps the library loaded: the device library's own load and unload of the same
// file then share the one instance with its script.

#include <dlfcn.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "deviceiolib/USB/BulkUSBDevMon.h"
#include "tests/fakes/ScopedService.h"

namespace fakes {

class FakeCompanion {
public:
    // The folders of the complete fake and of the one without PortRelease.
    static std::string Folder() { return TALVEX_FAKE_COMPANION_DIR; }
    static std::string IncompleteFolder() { return TALVEX_FAKE_INCOMPLETE_COMPANION_DIR; }

    FakeCompanion()
    {
        handle_ = ::dlopen((Folder() + "/libqxdevm64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            throw std::runtime_error("the fake port monitor does not load");
        }
        reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "FakeCompanionReset"));
        setResult_ = reinterpret_cast<void (*)(const char*, int)>(::dlsym(handle_, "FakeCompanionSetResult"));
        queueRead_ =
            reinterpret_cast<void (*)(int, const void*, std::uint32_t)>(::dlsym(handle_, "FakeCompanionQueueRead"));
        queueWrite_ = reinterpret_cast<void (*)(int, std::int64_t)>(::dlsym(handle_, "FakeCompanionQueueWrite"));
        calls_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "FakeCompanionCalls"));
        reset_();
    }
    ~FakeCompanion()
    {
        reset_();
        ::dlclose(handle_);
    }
    FakeCompanion(const FakeCompanion&) = delete;
    FakeCompanion& operator=(const FakeCompanion&) = delete;

    // The answer of an entry point ("PortAcquire", "DeviceOpen", "DeviceWrite", ...; default 1).
    void result(const char* entry, int answer) { setResult_(entry, answer); }
    // The next read answers result and delivers bytes (at most the count asked).
    void queueRead(int answer, const std::vector<std::uint8_t>& bytes)
    {
        queueRead_(answer, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    // The next write answers result and reports count bytes (-1: all).
    void queueWrite(int answer, std::int64_t count = -1) { queueWrite_(answer, count); }
    // Every call so far: "PortAcquire(128)", "DeviceOpen(2,4,0,0,Model 100)", "DeviceWrite(1B 24)",
    // "DeviceRead(10)", "SetDeviceTimeout(5000)", "DeviceClose(2)", "PortRelease(128)".
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::istringstream text(calls_());
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    void* handle_ = nullptr;
    void (*reset_)() = nullptr;
    void (*setResult_)(const char*, int) = nullptr;
    void (*queueRead_)(int, const void*, std::uint32_t) = nullptr;
    void (*queueWrite_)(int, std::int64_t) = nullptr;
    const char* (*calls_)() = nullptr;
};

// Points the loader of the port monitor library at a folder.
class FakeCompanionFolder final : public DeviceIOLib::CompanionFolderService {
public:
    explicit FakeCompanionFolder(std::string folder) : folder_(std::move(folder)) {}
    std::string folder() override { return folder_; }

private:
    std::string folder_;
    ScopedService<DeviceIOLib::CompanionFolderService> installed_{*this};
};

} // namespace fakes
