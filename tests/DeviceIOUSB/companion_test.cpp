// The port monitor library over a fake sysfs tree whose printer interfaces carry their IEEE
// 1284 identifiers, and a dev folder whose usblp nodes are pseudo-terminals in raw mode, so
// that bytes pass unchanged between the library and the test at the master side.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/USBLinux/SysfsTree.h"

namespace {

namespace fs = std::filesystem;

// The library's entry points, looked up as the device library looks them up.
struct Companion {
    // When the library cannot be loaded, the constructor returns early: handle and each entry
    // point stay null, and a test that asserts on handle first stops before it calls through a
    // null pointer.
    Companion()
    {
        // RTLD_NOW resolves the library's symbols here, so an unresolved one shows as a null
        // handle and not as a crash in a later call; RTLD_LOCAL keeps its names out of the lookups
        // of other libraries.
        handle = ::dlopen(QXDEVM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return;
        }
        // dlsym answers an untyped pointer, so the compiler cannot check these casts: each
        // signature has to agree with the library's own definition by hand.
        acquire = reinterpret_cast<int (*)(std::uint8_t)>(::dlsym(handle, "PortAcquire"));
        release = reinterpret_cast<int (*)(std::uint8_t)>(::dlsym(handle, "PortRelease"));
        open = reinterpret_cast<int (*)(std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t, const char*)>(
            ::dlsym(handle, "DeviceOpen"));
        close = reinterpret_cast<int (*)(std::uint32_t)>(::dlsym(handle, "DeviceClose"));
        read = reinterpret_cast<int (*)(void*, std::uint32_t, std::uint32_t*)>(::dlsym(handle, "DeviceRead"));
        write = reinterpret_cast<int (*)(const void*, std::uint32_t, std::uint32_t*)>(::dlsym(handle, "DeviceWrite"));
        timeout = reinterpret_cast<int (*)(std::uint32_t)>(::dlsym(handle, "SetDeviceTimeout"));
        // Redirects the folders the library searches. The setting lives in the library and not in
        // this object, which is why Bench sets it back when it ends.
        roots = reinterpret_cast<void (*)(const char*, const char*)>(::dlsym(handle, "QxdevmSetRootsForTesting"));
    }
    ~Companion()
    {
        if (handle != nullptr) {
            ::dlclose(handle);
        }
    }
    void* handle = nullptr;
    int (*acquire)(std::uint8_t) = nullptr;
    int (*release)(std::uint8_t) = nullptr;
    int (*open)(std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t, const char*) = nullptr;
    int (*close)(std::uint32_t) = nullptr;
    int (*read)(void*, std::uint32_t, std::uint32_t*) = nullptr;
    int (*write)(const void*, std::uint32_t, std::uint32_t*) = nullptr;
    int (*timeout)(std::uint32_t) = nullptr;
    void (*roots)(const char*, const char*) = nullptr;
};

// A pseudo-terminal in raw mode: the slave stands in for a printer node, the test reads and
// writes at the master.
struct Pty {
    Pty()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // The slave can be opened only after grantpt and unlockpt.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        // ptsname may reuse a static buffer, so the name is copied before another Pty asks for its
        // own.
        slavePath = ::ptsname(master);
        // Held open for the object's whole life: on Linux the master reports a hang-up once no
        // slave descriptor is left, which would happen each time the library closes the node.
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        // In the default line mode the terminal would echo the test's reply to the master and hold
        // it back until a line end; raw mode turns both off.
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    ~Pty()
    {
        ::close(slave);
        ::close(master);
    }
    // What arrives at the master within a second.
    std::vector<std::uint8_t> received(std::size_t wanted)
    {
        std::vector<std::uint8_t> bytes;
        // The deadline bounds the wait: if the bytes never come, the caller gets what there is and
        // its comparison fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bytes.size() < wanted && std::chrono::steady_clock::now() < deadline) {
            pollfd one{master, POLLIN, 0};
            // Short waits of 100 ms let the loop look at the deadline again. A chunk is appended
            // whole, so the result can be longer than wanted, and surplus bytes then show in the
            // comparison.
            if (::poll(&one, 1, 100) > 0) {
                std::uint8_t chunk[256];
                const ssize_t got = ::read(master, chunk, sizeof chunk);
                if (got > 0) {
                    bytes.insert(bytes.end(), chunk, chunk + got);
                }
            }
        }
        return bytes;
    }
    int master = -1;
    int slave = -1;
    std::string slavePath;
};

// A bus whose printer interfaces have usblp nodes; each node is a pseudo-terminal.
struct Bench {
    Bench()
    {
        // The controller comes first, because the printers are added below its root, usb1.
        tree.addController(1, "0000:00:14.0", "xhci_hcd", 4);
        fs::create_directories(tree.dev() + "/usb");
        companion.roots(tree.bus().c_str(), tree.dev().c_str());
    }
    ~Bench()
    {
        // A test may stop at a failed assertion with the device open and the port held, so both
        // are given back here; the answers are ignored, as 0 just means that nothing was held.
        companion.close(2);
        companion.release(0x80);
        companion.roots("/sys/bus/usb/devices", "/dev");
    }
    // A printer at port p of bus 1 with usblp node lp<minor>; answers its pseudo-terminal.
    Pty& printer(int port, int minor, const std::string& identifier)
    {
        // Port 2 becomes device 1-2 with interface 1-2:1.0 and device number 3, so printers on
        // different ports stay distinct.
        const std::string device = "1-" + std::to_string(port);
        UsbLinuxTest::DeviceAttributes attributes;
        attributes.devnum = port + 1;
        tree.addDevice(device, "usb1", attributes);
        tree.addInterface(device + ":1.0", 7, 1, 2, minor);
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // identifier is complete before the library looks for it.
        std::ofstream(tree.pathOf(device + ":1.0") + "/ieee1284_id") << identifier;
        // The vector holds pointers so that a Pty does not move when another printer is added;
        // references answered earlier stay valid.
        ptys.push_back(std::make_unique<Pty>());
        fs::create_symlink(ptys.back()->slavePath, tree.dev() + "/usb/lp" + std::to_string(minor));
        return *ptys.back();
    }
    Companion companion;
    UsbLinuxTest::SysfsTree tree;
    std::vector<std::unique_ptr<Pty>> ptys;
};

} // namespace

#ifndef QXDEVM_SLOW_TESTS

TEST(PortMonitorLibrary, OpensByModelWritesAndReadsWithinTheTimeOut)
{
    Bench bench;
    ASSERT_NE(bench.companion.handle, nullptr) << ::dlerror();
    Pty& other = bench.printer(1, 0, "MFG:Acme;MDL:Other 7;CMD:PCL;");
    Pty& printer = bench.printer(2, 1, "MFG:Acme;MDL:Model 100;CMD:PCL;");
    (void)other;

    std::uint32_t count = 99;
    std::uint8_t buffer[10] = {};
    // Nothing open: no transfer.
    EXPECT_EQ(bench.companion.read(buffer, 10, &count), 0);
    EXPECT_EQ(bench.companion.write(buffer, 10, &count), 0);
    // Neither a different model nor a mere beginning of one matches: "Model" is refused although
    // "Model 100" is on the bus.
    EXPECT_EQ(bench.companion.open(2, 4, 0, 0, "Model 9"), 0);
    EXPECT_EQ(bench.companion.open(2, 4, 0, 0, "Model"), 0);
    ASSERT_EQ(bench.companion.open(2, 4, 0, 0, "Model 100"), 1);
    // One open device per process.
    EXPECT_EQ(bench.companion.open(2, 4, 0, 0, "Other 7"), 0);

    // The command holds 0x00, 0x0A, 0x0D and 0xFF, values that string handling or a terminal in
    // line mode would cut or change.
    const std::uint8_t command[] = {0x1B, 0x24, 0xF4, 0x00, 0x0A, 0x0D, 0x00, 0xFF};
    EXPECT_EQ(bench.companion.timeout(3000), 1);
    ASSERT_EQ(bench.companion.write(command, sizeof command, &count), 1);
    EXPECT_EQ(count, sizeof command);
    EXPECT_EQ(printer.received(sizeof command), std::vector<std::uint8_t>(command, command + sizeof command));

    // Nothing to read: 0 after the time-out.
    bench.companion.timeout(200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.companion.read(buffer, 10, &count), 0);
    // The bound is 150 ms for a time-out of 200 ms, which leaves room for timer granularity but
    // still fails a read that returns at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // 6 of 10 bytes.
    const std::uint8_t reply[] = {0x41, 0x42, 0x00, 0x0A, 0x0D, 0x43};
    ASSERT_EQ(::write(printer.master, reply, sizeof reply), 6);
    bench.companion.timeout(5000);
    std::vector<std::uint8_t> got;
    // The terminal may hand over the six bytes in several pieces, so each read must succeed and
    // its count tells how much of buffer is new.
    while (got.size() < 6) {
        ASSERT_EQ(bench.companion.read(buffer, 10, &count), 1);
        got.insert(got.end(), buffer, buffer + count);
    }
    EXPECT_EQ(got, std::vector<std::uint8_t>(reply, reply + 6));
    // A transfer of 0 bytes succeeds.
    EXPECT_EQ(bench.companion.read(buffer, 0, &count), 1);
    EXPECT_EQ(count, 0u);

    EXPECT_EQ(bench.companion.close(2), 1);
    EXPECT_EQ(bench.companion.close(2), 0);
}

TEST(PortMonitorLibrary, OfTwoPrintersOfOneModelTheLowestMinorWins)
{
    Bench bench;
    ASSERT_NE(bench.companion.handle, nullptr) << ::dlerror();
    // The printer with the higher minor is added first and sits on the lower port, so a choice by
    // order of creation or by port would pick the wrong one.
    Pty& high = bench.printer(1, 5, "MFG:Acme;MDL:Model 100;");
    Pty& low = bench.printer(2, 2, "MFG:Acme;MDL:Model 100;");
    ASSERT_EQ(bench.companion.open(2, 4, 0, 0, "Model 100"), 1);
    const std::uint8_t byte = 0x5A;
    std::uint32_t count = 0;
    bench.companion.timeout(3000);
    ASSERT_EQ(bench.companion.write(&byte, 1, &count), 1);
    EXPECT_EQ(low.received(1), std::vector<std::uint8_t>{0x5A});
    // The byte must not reach the other printer as well: poll answers 0 when nothing arrives
    // within 100 ms.
    pollfd one{high.master, POLLIN, 0};
    EXPECT_EQ(::poll(&one, 1, 100), 0);
}

TEST(PortMonitorLibrary, ASecondThreadGetsThePortOnceTheFirstReleasesIt)
{
    Companion companion;
    ASSERT_NE(companion.handle, nullptr) << ::dlerror();
    ASSERT_EQ(companion.acquire(0x80), 1);
    // -1 is neither of the answers 0 and 1, so it marks a call that has not returned. The value is
    // atomic because this thread reads it while the waiter may write it.
    std::atomic<int> second{-1};
    std::thread waiter([&] { second = companion.acquire(0x80); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(second.load(), -1); // still waiting
    EXPECT_EQ(companion.release(0x80), 1);
    waiter.join();
    EXPECT_EQ(second.load(), 1);
    // The main thread gives back the port the waiter acquired, so the hold is not tied to a
    // thread; one more release then finds nothing held and answers 0.
    EXPECT_EQ(companion.release(0x80), 1);
    EXPECT_EQ(companion.release(0x80), 0);
}

#else

TEST(PortMonitorLibrary, APortNotReleasedAnswers0After5Seconds)
{
    Companion companion;
    ASSERT_NE(companion.handle, nullptr) << ::dlerror();
    ASSERT_EQ(companion.acquire(0x80), 1);
    // A plain int is enough here, since it is read only after join.
    int second = -1;
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] { second = companion.acquire(0x80); });
    waiter.join();
    EXPECT_EQ(second, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    // The waiter's time-out leaves the first hold untouched, so this release still succeeds.
    EXPECT_EQ(companion.release(0x80), 1);
}

#endif
