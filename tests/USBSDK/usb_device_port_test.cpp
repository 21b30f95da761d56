// The device ports of USB records over the scripted USB service: opening by record and by
// search, the modes' channels, the default time-out, packet reads, closing and release, and
// the mapping of the USB layer's results.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Cmn/Common/USB/VDevicePortResult.h"
#include "Cmn/Common/USB/VPacketBasedDevicePort.h"
#include "Cmn/Common/USB/VPacketBasedUSBDevicePort.h"
#include "Cmn/Common/USB/VUSBDevicePort.h"
#include "Cmn/Common/USB/VUSBDevicePortMaker.h"
#include "Cmn/Common/VUSBDeviceInfo.h"
#include "tests/Startup/LogCapture.h"
#include "tests/USBSDK/UsbTestSupport.h"
#include "tests/USBSDK/UsbTopology.h"

namespace {

using namespace VeltrixFramework;
using Common::IVDevicePort;
using Common::VDevicePortResult;
using Common::VString;
using Common::USB::VPacketBasedUSBDevicePort;
using Common::USB::VUSBDeviceInfo;
using Common::USB::VUSBDevicePort;
using FakeUsb::Call;
using FakeUsb::Completion;
using FakeUsb::Reply;
using FakeUsb::Request;
using StartupTest::LogCapture;
using UsbTest::FakePrinter;
using UsbTest::FoundRecord;
using USBSDK::VUSBResult;
namespace Usb = Platform::Usb;

// The log level that the port's lines are looked up under, both for its SUCCESS and its ERROR
// messages.
constexpr int Trace = 0;

// Each UTF-16 unit is cut to one char, which is enough for comparing plain ASCII paths but would
// garble other text.
std::string N(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A port made the way callers get one: from a record of a found device.
std::unique_ptr<IVDevicePort, void (*)(IVDevicePort*)> MakePort(VUSBDeviceInfo& info, std::uint32_t mode)
{
    // The mode has to be set before the port is made: the port's constructor already logs the name
    // of its mode.
    info.setPortMode(mode);
    // The smart pointer ends the port through release() and not through delete, so a test that
    // leaves early on a failed ASSERT still closes and frees its port. Tests that call release
    // themselves must not use this helper.
    return {info.createDevicePort(), [](IVDevicePort* port) {
                if (port != nullptr) {
                    port->release();
                }
            }};
}

// Every transfer succeeds at once: reads answer packet bytes, vendor requests three bytes.
Reply Answer(const Request& request, std::size_t packet = 300)
{
    // The transfer finishes while the caller waits for it. The time-out test relies on this, since
    // it expects one recorded wait for each transfer.
    Reply reply;
    reply.completion = Completion::InWait;
    if (request.call == Call::Read) {
        // The reply is the shorter of the packet and the requested length, so a request for 1024
        // bytes gets 300 and one for 8 gets 8. Byte values are the index cut to 8 bits: byte 255
        // is 255, byte 256 is 0 again and byte 299 is 43.
        for (std::size_t i = 0; i < std::min<std::size_t>(packet, request.length); ++i) {
            reply.bytes.push_back(static_cast<std::uint8_t>(i));
        }
    } else if (request.call == Call::VendorGetCommand) {
        // The three bytes do not depend on the requested length, so a caller asking for 8 must get
        // a count of 3 back.
        reply.bytes = {1, 2, 3};
    }
    return reply;
}

int Count(const FakeUsb::FakeUsbService& fake, Call call)
{
    // Counts over all requests the fake has recorded so far, so tests compare against an earlier
    // count or a known start. The comparison adds 1 for a match and 0 otherwise.
    int count = 0;
    for (const Request& request : fake.requests) {
        count += request.call == call;
    }
    return count;
}

// The two mappings differ in just two rows. NOT_FOUND means an unreachable device while opening
// but a failed transfer later, and PIPE is an I/O error while opening but a transfer error later.
// The last row casts a bare number into the enumeration to show that an unexpected result falls
// back to UNKNOWN.
TEST(USBDevicePortResult, MapsTheUSBResultsForOpenAndForTransfers)
{
    using R = VDevicePortResult;
    struct Case {
        VUSBResult usb;
        R open, transfer;
    };
    const Case cases[] = {
        {VUSBResult::SUCCESS, R::SUCCESS, R::SUCCESS},
        {VUSBResult::UNKNOWN, R::UNKNOWN, R::UNKNOWN},
        {VUSBResult::MISUSE, R::MISUSE, R::MISUSE},
        {VUSBResult::NOT_SUPPORTED, R::NOT_SUPPORTED, R::NOT_SUPPORTED},
        {VUSBResult::ACCESS_ERROR, R::UNREACHABLE, R::UNREACHABLE},
        {VUSBResult::BUSY, R::UNREACHABLE, R::UNREACHABLE},
        {VUSBResult::NOT_FOUND, R::UNREACHABLE, R::TRANSFER_ERROR},
        {VUSBResult::TIMEOUT, R::TIMEOUT, R::TIMEOUT},
        {VUSBResult::IO_ERROR, R::IO_ERROR, R::IO_ERROR},
        {VUSBResult::IO_OVERFLOW, R::IO_ERROR, R::IO_ERROR},
        {VUSBResult::PIPE, R::IO_ERROR, R::TRANSFER_ERROR},
        {static_cast<VUSBResult>(11), R::UNKNOWN, R::UNKNOWN},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the checks below are the same lines for each
        // row.
        SCOPED_TRACE(UsbTest::Narrow(USBSDK::USBResultName(c.usb)));
        EXPECT_EQ(Common::USB::OpenResultFromUSB(c.usb), c.open);
        EXPECT_EQ(Common::USB::TransferResultFromUSB(c.usb), c.transfer);
    }
    EXPECT_EQ(UsbTest::Narrow(Common::USB::DevicePortResultName(R::TRANSFER_ERROR)), "TRANSFER_ERROR");
    // A value without a name of its own must still give a printable text for the log.
    EXPECT_EQ(UsbTest::Narrow(Common::USB::DevicePortResultName(static_cast<R>(8))), "UNDEFINED");
}

TEST(USBDevicePort, EachModeOpensItsChannels)
{
    using R = VDevicePortResult;
    // The name is the text the constructor logs for the mode. The three results are those expected
    // once the port is open; before that, each channel answers MISUSE.
    struct Case {
        std::uint32_t mode;
        const char* name;
        R write, read, control;
    };
    const Case cases[] = {
        {0, "OnlyPipes", R::SUCCESS, R::SUCCESS, R::NOT_SUPPORTED},
        {1, "OnlyEPZ", R::NOT_SUPPORTED, R::NOT_SUPPORTED, R::SUCCESS},
        {2, "PipesAndEPZ", R::SUCCESS, R::SUCCESS, R::SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrinter printer;
        // The lambda supplies the default packet size of Answer; a plain pointer to the function
        // would lose the default argument.
        printer.fake.onTransfer = [](const Request& request) { return Answer(request); };
        // The capture must exist before the port is made, or the constructor's line would be
        // missed.
        LogCapture log("VF_CMN_USB");
        VUSBDeviceInfo info(FoundRecord());
        auto port = MakePort(info, c.mode);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(log.hasLine(Trace, std::string("VUSBDevicePort::VUSBDevicePort - initialized port (") + c.name +
                                           ")"));
        EXPECT_FALSE(port->isOpen());
        std::uint8_t data[8] = {};
        std::uint32_t count = 0;
        // Being closed is reported ahead of a missing channel. In mode 0 the control request
        // answers MISUSE here and NOT_SUPPORTED after the open.
        EXPECT_EQ(port->write(data, 8, count, 100), R::MISUSE);
        EXPECT_EQ(port->read(data, 8, count, 100), R::MISUSE);
        EXPECT_EQ(port->requestOnEndpointZero(0xC1, 2, 0, 0, data, 8, count, 100), R::MISUSE);

        ASSERT_EQ(port->open(), R::SUCCESS);
        EXPECT_TRUE(port->isOpen());
        EXPECT_TRUE(log.hasLine(Trace, "SUCCESS: VUSBDevicePort::open"));
        // Opening an open port succeeds without doing anything: the handle count below stays at 1.
        // It is also 1 in mode 2, where pipes and endpoint zero share the device's handle.
        EXPECT_EQ(port->open(), R::SUCCESS);
        EXPECT_TRUE(log.hasLine(Trace, "SUCCESS: VUSBDevicePort::open (already open)"));
        EXPECT_EQ(printer.fake.openHandles(), 1);
        EXPECT_EQ(port->write(data, 8, count, 100), c.write);
        EXPECT_EQ(port->read(data, 8, count, 100), c.read);
        // Clears what the transfers above left behind, so that the 3 checked below can come only
        // from this control request.
        count = 0;
        EXPECT_EQ(port->requestOnEndpointZero(0xC1, 2, 0x0100, 0, data, 8, count, 100), c.control);
        // The line shows request type, request, value and index in hexadecimal: 0xC1, 2, 0x0100
        // and 0 become c1 02 0100 0000. It is expected in mode 0 too, so it is logged even when
        // the request is then refused.
        EXPECT_TRUE(log.hasLine(Trace, "VUSBDevicePort::requestOnEndpointZero send <c1 02 0100 0000> ..."));
        if (c.control == R::SUCCESS) {
            EXPECT_EQ(count, 3u);
            EXPECT_TRUE(log.hasLine(Trace, "SUCCESS: VUSBDevicePort::requestOnEndpointZero"));
        }
        EXPECT_TRUE(port->close());
        EXPECT_FALSE(port->isOpen());
        // Closing must give back the handle and the events at once, while the port object itself
        // lives on and can be opened again.
        EXPECT_EQ(printer.fake.openHandles(), 0);
        EXPECT_EQ(printer.fake.openEvents(), 0);
    }
    {
        // A mode the port does not know opens nothing.
        FakePrinter printer;
        LogCapture log("VF_CMN_USB");
        VUSBDeviceInfo info(FoundRecord());
        // Making the port succeeds even with an unknown mode; the mode is refused only when the
        // port is opened, and no handle may stay behind.
        auto port = MakePort(info, 7);
        EXPECT_TRUE(log.hasLine(Trace, "VUSBDevicePort::VUSBDevicePort - initialized port (UNKNOWN!)"));
        EXPECT_EQ(port->open(), R::UNKNOWN);
        EXPECT_FALSE(port->isOpen());
        EXPECT_EQ(printer.fake.openHandles(), 0);
    }
}

// Three stages of opening are made to fail: opening the device, setting up the control channel on
// a device already open, and checking the record before the device is touched. After each one the
// port must report itself closed.
TEST(USBDevicePort, AFailedOpenLeavesThePortClosed)
{
    using R = VDevicePortResult;
    {
        FakePrinter printer;
        // The error is tied to the printer's path, so the device itself refuses to open and the
        // port answers UNREACHABLE.
        printer.fake.openErrors[UsbTest::PrinterPath] = Usb::Busy;
        LogCapture log("VF_CMN_USB");
        VUSBDeviceInfo info(FoundRecord());
        auto port = MakePort(info, 0);
        EXPECT_EQ(port->open(), R::UNREACHABLE);
        EXPECT_TRUE(log.hasLine(Trace, "ERROR: VUSBDevicePort::open (didn't open device)"));
        EXPECT_FALSE(port->isOpen());
    }
    {
        FakePrinter printer;
        // One failing event creation is enough to stop the control channel. Mode 2 is used because
        // it opens endpoint zero as well as the pipes. By then the device handle is already open,
        // so the port has to undo that step, which the handle and event counts check.
        printer.fake.fail("CreateEvent", Usb::GenFailure, 1);
        LogCapture log("VF_CMN_USB");
        VUSBDeviceInfo info(FoundRecord());
        auto port = MakePort(info, 2);
        EXPECT_NE(port->open(), R::SUCCESS);
        EXPECT_TRUE(log.hasLine(Trace, "ERROR: VUSBDevicePort::open (didn't open EP0 port)"));
        EXPECT_FALSE(port->isOpen());
        EXPECT_EQ(printer.fake.openHandles(), 0);
        EXPECT_EQ(printer.fake.openEvents(), 0);
    }
    {
        // A found record without a device path cannot be opened.
        FakePrinter printer;
        LogCapture log("VF_CMN_USB");
        VUSBDeviceInfo info(FoundRecord(u"", u""));
        auto port = MakePort(info, 0);
        EXPECT_EQ(port->open(), R::UNREACHABLE);
        EXPECT_TRUE(log.hasLine(Trace, "ERROR: VUSBDevicePort::open (device not operable)"));
        // The record is refused before the service sees an attempt to open a file.
        EXPECT_TRUE(printer.fake.opens.empty());
    }
}

// A record whose identity was changed after it was found makes its port search by the ids and
// texts; the search decides which device opens.
TEST(USBDevicePort, AResetRecordSearchesForItsDevice)
{
    using R = VDevicePortResult;
    // Each row gives the number of plugged printers, whether listing the devices fails, and the
    // result and log line the search must end in.
    struct Case {
        const char* name;
        int printers;
        bool listingFails;
        R result;
        const char* message;
    };
    const Case cases[] = {
        {"one device", 1, false, R::SUCCESS, "SUCCESS: VUSBDevicePort::open"},
        {"two identical devices", 2, false, R::UNREACHABLE, "ERROR: VUSBDevicePort::open (too many devices found)"},
        {"no device", 0, false, R::UNREACHABLE, "ERROR: VUSBDevicePort::open (no device found)"},
        {"the listing fails", 1, true, R::UNKNOWN, "ERROR: VUSBDevicePort::open (cannot enumerate devices)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbTest::Topology topology;
        FakeUsb::Hub& root = topology.controller(u"usb1");
        std::vector<std::u16string> paths;
        for (int i = 0; i < c.printers; ++i) {
            // All printers come from the same default specification, so with two of them the ids
            // and texts match both and cannot decide between them.
            paths.push_back(topology.device(root, UsbTest::DeviceSpec{}));
        }
        // With no printer plugged there is no path to take, so the fixed printer path stands in
        // and paths[0] is not touched.
        VUSBDeviceInfo found(FoundRecord(u"", paths.empty() ? UsbTest::PrinterPath : paths[0].c_str()));
        // The copy shares its record with the original. That is why changing the copy below also
        // makes the record seen through the original count as not found.
        VUSBDeviceInfo info(found);
        // The vendor id is the one the plugged printers carry, so the search can still match them.
        // Setting it is enough to reset the record.
        info.setVendorId(0x04B8); // resets the shared record
        info.setDevicePath(VString());
        EXPECT_FALSE(found.getRecord().isFound());
        if (c.listingFails) {
            // Just one listing fails, and it is armed before the open so that the search is what
            // meets it.
            topology.fake.fail("OpenDeviceList", Usb::AccessDenied, 1);
        }
        LogCapture log("VF_CMN_USB");
        auto port = MakePort(info, 0);
        // With two matches the port refuses instead of taking the first one, because it could
        // otherwise talk to the wrong printer.
        EXPECT_EQ(port->open(), c.result);
        EXPECT_TRUE(log.hasLine(Trace, "VUSBDevicePort::open (searching for device)"));
        EXPECT_TRUE(log.hasLine(Trace, c.message));
        EXPECT_EQ(port->isOpen(), c.result == R::SUCCESS);
        if (c.result == R::SUCCESS) {
            ASSERT_FALSE(topology.fake.opens.empty());
            // The search opens other paths before the device, so the last entry is the one that
            // shows which device the port chose.
            EXPECT_EQ(N(topology.fake.opens.back().path), N(paths[0]));
            // The given record stays reset: a later open searches again.
            port->close();
            // The first open has already listed devices, so a second search shows only as growth
            // over this count.
            const int lists = topology.fake.count("OpenDeviceList");
            EXPECT_EQ(port->open(), R::SUCCESS);
            EXPECT_GT(topology.fake.count("OpenDeviceList"), lists);
        }
    }
    {
        // A found record opens its own device without a search.
        FakePrinter printer;
        VUSBDeviceInfo info(FoundRecord());
        auto port = MakePort(info, 0);
        EXPECT_EQ(port->open(), R::SUCCESS);
        // The record's own path is enough here: no device list is opened at all.
        EXPECT_EQ(printer.fake.count("OpenDeviceList"), 0);
    }
}

TEST(USBDevicePort, ATimeOutOfZeroWaitsTheDefault)
{
    FakePrinter printer;
    printer.fake.onTransfer = [](const Request& request) { return Answer(request); };
    VUSBDeviceInfo info(FoundRecord());
    auto port = MakePort(info, 2);
    ASSERT_EQ(port->open(), VDevicePortResult::SUCCESS);
    std::uint8_t data[2048] = {};
    std::uint32_t count = 0;
    // Drops waits recorded while opening, so that the list compared below holds those of the four
    // transfers alone.
    printer.fake.waits.clear();
    EXPECT_EQ(port->write(data, 10, count, 0), VDevicePortResult::SUCCESS);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(port->read(data, 1024, count, 0), VDevicePortResult::SUCCESS);
    EXPECT_EQ(port->requestOnEndpointZero(0xC1, 0, 0, 0, data, 8, count, 0), VDevicePortResult::SUCCESS);
    EXPECT_EQ(port->write(data, 10, count, 1234), VDevicePortResult::SUCCESS);
    // A time-out of 0 becomes 5000 for write, read and control request alike, while the explicit
    // 1234 reaches the wait unchanged.
    EXPECT_EQ(printer.fake.waits, (std::vector<std::uint32_t>{5000, 5000, 5000, 1234}));
}

TEST(USBDevicePort, ReadsComeInWholePackets)
{
    FakePrinter printer;
    // Each device read answers 300 bytes, less than the 1024-byte packet the port asks for, so
    // short packets are covered too.
    printer.fake.onTransfer = [](const Request& request) { return Answer(request, 300); };
    VUSBDeviceInfo info(FoundRecord());
    auto port = MakePort(info, 0);
    ASSERT_EQ(port->open(), VDevicePortResult::SUCCESS);
    // The filler value shows which bytes a read has written and which it has left alone.
    std::vector<std::uint8_t> buffer(4096, 0xEE);
    std::uint32_t read = 0;

    // 100 of a 300-byte packet, the 200 left without a device read, then a new packet.
    EXPECT_EQ(port->read(buffer.data(), 100, read, 100), VDevicePortResult::SUCCESS);
    EXPECT_EQ(read, 100u);
    EXPECT_EQ(buffer[99], 99);
    ASSERT_EQ(Count(printer.fake, Call::Read), 1);
    // The caller wanted 100 bytes but the device is asked for a whole 1024-byte packet; what the
    // caller does not take stays in the port's buffer.
    EXPECT_EQ(printer.fake.requests.back().length, 1024u);
    // Asking for 500 gives just the 200 buffered bytes. The port does not top the answer up with a
    // new device read, so callers must look at the returned count.
    EXPECT_EQ(port->read(buffer.data(), 500, read, 100), VDevicePortResult::SUCCESS);
    EXPECT_EQ(read, 200u);
    EXPECT_EQ(buffer[0], 100);
    EXPECT_EQ(buffer[199], 43); // byte 299 of the packet
    EXPECT_EQ(buffer[200], 0xEE);
    EXPECT_EQ(Count(printer.fake, Call::Read), 1);
    EXPECT_EQ(port->read(buffer.data(), 100, read, 100), VDevicePortResult::SUCCESS);
    EXPECT_EQ(read, 100u);
    // The value 0 is the first byte of a new packet, so the old one was used up completely before
    // the device was asked again.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(Count(printer.fake, Call::Read), 2);

    // A read of more than a packet with an empty buffer asks for whole packets directly.
    port->reset();
    // The length is rounded down to whole packets: 2500 holds two packets of 1024, so 2048 bytes
    // are requested. The count is what the device sent, 300.
    EXPECT_EQ(port->read(buffer.data(), 2500, read, 100), VDevicePortResult::SUCCESS);
    EXPECT_EQ(printer.fake.requests.back().length, 2048u);
    EXPECT_EQ(read, 300u);

    // A failed packet read keeps nothing: the next read asks the device again.
    printer.fake.onTransfer = [](const Request&) { return Reply{Usb::Crc, {}, std::nullopt, Completion::AtOnce, 0}; };
    LogCapture log("VF_CMN_USB");
    // Starts at a value other than 0 to show that a failed read clears the count.
    read = 7;
    EXPECT_EQ(port->read(buffer.data(), 10, read, 100), VDevicePortResult::TRANSFER_ERROR);
    EXPECT_EQ(read, 0u);
    // The log names the packet length asked of the device, not the 10 bytes the caller wanted.
    EXPECT_TRUE(log.hasLine(Trace, "ERROR: VUSBDevicePort::read 1024"));
    printer.fake.onTransfer = [](const Request& request) { return Answer(request, 300); };
    // Taken after the failed read, so that exactly one more device read proves the buffer was
    // empty.
    const int reads = Count(printer.fake, Call::Read);
    EXPECT_EQ(port->read(buffer.data(), 10, read, 100), VDevicePortResult::SUCCESS);
    EXPECT_EQ(Count(printer.fake, Call::Read), reads + 1);
}

TEST(USBDevicePort, TransfersLogTheirDataAndMapFailures)
{
    FakePrinter printer;
    printer.fake.onTransfer = [](const Request& request) { return Answer(request); };
    VUSBDeviceInfo info(FoundRecord());
    auto port = MakePort(info, 2);
    ASSERT_EQ(port->open(), VDevicePortResult::SUCCESS);
    LogCapture log("VF_CMN_USB");
    // The buffer is longer than the log shows: of these 300 bytes the dump must hold 200.
    std::vector<std::uint8_t> data(300, 0xAB);
    std::uint32_t count = 0;
    EXPECT_EQ(port->write(data.data(), 300, count, 100), VDevicePortResult::SUCCESS);
    EXPECT_TRUE(log.hasLine(Trace, "SUCCESS: VUSBDevicePort::write"));
    bool dumped = false;
    for (const auto& line : log.lines()) {
        if (line.message.rfind("VUSBDevicePort::write buffer: ", 0) == 0) {
            dumped = true;
            std::size_t bytes = 0;
            // Counts the dumped bytes by their text, a blank and two lower-case digits; stepping
            // on by 3 moves past one byte at a time.
            for (std::size_t at = line.message.find(" ab"); at != std::string::npos; at = line.message.find(" ab", at + 3)) {
                ++bytes;
            }
            EXPECT_EQ(bytes, 200u) << line.message;
        }
    }
    // The check of the byte count sits inside the loop and would be skipped without a matching
    // line, so finding the line is checked on its own.
    EXPECT_TRUE(dumped);

    // A platform error and the port result it must become. Write and control request go through
    // the same mapping, so one expected result serves both.
    struct Case {
        std::uint32_t error;
        VDevicePortResult result;
    };
    const Case cases[] = {
        {Usb::Crc, VDevicePortResult::TRANSFER_ERROR},
        {Usb::FileNotFound, VDevicePortResult::TRANSFER_ERROR},
        {Usb::GenFailure, VDevicePortResult::IO_ERROR},
        {Usb::Busy, VDevicePortResult::UNREACHABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        printer.fake.onTransfer = [&c](const Request&) { return Reply{c.error, {}, std::nullopt, Completion::AtOnce, 0}; };
        // Removes the lines of the row before, so that each ERROR line found below was logged in
        // this round.
        log.clear();
        EXPECT_EQ(port->write(data.data(), 10, count, 100), c.result);
        EXPECT_TRUE(log.hasLine(Trace, "ERROR: VUSBDevicePort::write"));
        EXPECT_EQ(port->requestOnEndpointZero(0xC1, 0, 0, 0, data.data(), 8, count, 100), c.result);
        EXPECT_TRUE(log.hasLine(Trace, "ERROR: VUSBDevicePort::requestOnEndpointZero"));
    }
    // The reply carries no error code, so the TIMEOUT result comes from the wait running out and
    // not from a mapped error.
    printer.fake.onTransfer = [](const Request&) {
        return Reply{Usb::Success, {}, std::nullopt, Completion::TimesOut, 0};
    };
    EXPECT_EQ(port->read(data.data(), 1024, count, 100), VDevicePortResult::TIMEOUT);

    VString address;
    std::uint32_t number = 0;
    std::uint8_t bytes[16];
    // The three forms of the address query all answer false on a USB port, leaving callers to cope
    // without an address.
    EXPECT_FALSE(port->getLocalIpAddress(address));
    EXPECT_FALSE(port->getLocalIpAddress(number));
    EXPECT_FALSE(port->getLocalIpAddress(bytes, 16));
    EXPECT_TRUE(log.hasLine(Trace, "NOT SUPPORTED: VUSBDevicePort::getLocalIpAddress"));
    EXPECT_TRUE(port->reset());
}

TEST(USBDevicePort, CloseTwiceAndRelease)
{
    FakePrinter printer;
    VUSBDeviceInfo info(FoundRecord());
    info.setPortMode(0);
    // The port is held by a plain pointer because the test releases it itself; the owning pointer
    // of MakePort would release it a second time.
    IVDevicePort* port = info.createDevicePort();
    ASSERT_NE(port, nullptr);
    // Callers get the packet-buffering port, not the bare USB port, which is why small reads are
    // served from a buffer.
    EXPECT_NE(dynamic_cast<VPacketBasedUSBDevicePort*>(port), nullptr);
    ASSERT_EQ(port->open(), VDevicePortResult::SUCCESS);
    LogCapture log("VF_CMN_USB");
    EXPECT_TRUE(port->close());
    EXPECT_FALSE(log.hasText("(already close)"));
    // Closing a closed port counts as success and differs only in its log line.
    EXPECT_TRUE(port->close());
    EXPECT_TRUE(log.hasLine(Trace, "SUCCESS: VUSBDevicePort::close (already close)"));
    // It opens again after a close; release closes it and deletes it (the leak checker of the
    // instrumented build sees a port that stays).
    ASSERT_EQ(port->open(), VDevicePortResult::SUCCESS);
    EXPECT_TRUE(port->release());
    EXPECT_EQ(printer.fake.openHandles(), 0);

    // A port deleted while open closes its device.
    IVDevicePort* other = info.createDevicePort();
    ASSERT_EQ(other->open(), VDevicePortResult::SUCCESS);
    info.releaseDevicePort(other);
    EXPECT_EQ(printer.fake.openHandles(), 0);
}

TEST(USBDevicePort, WithoutTheDevicePortsARecordMakesNoPort)
{
    // Installing a maker returns the one before it. The installed maker is shared by the whole
    // program, so it is kept here to be put back.
    const Common::USB::VUSBDevicePortMaker maker = Common::USB::InstallUSBDevicePortMaker(nullptr);
    ASSERT_NE(maker, nullptr); // linking the device ports installed it
    VUSBDeviceInfo info(FoundRecord());
    EXPECT_EQ(info.createDevicePort(), nullptr);
    // Giving back a null port must be harmless, since creating one can return null.
    info.releaseDevicePort(nullptr);
    // Without this, later tests in the same run could not make ports. The same info then makes
    // one, so the maker is looked up at each call and not when the info is built.
    Common::USB::InstallUSBDevicePortMaker(maker);
    IVDevicePort* port = info.createDevicePort();
    EXPECT_NE(port, nullptr);
    info.releaseDevicePort(port);
}

// A packet port over an inner port of the test's own.
struct Inner : IVDevicePort {
    // Nothing is deleted here because the test keeps this port on its stack.
    bool release() override { return true; }
    // TIMEOUT here and IO_ERROR for control requests are easy to tell from the MISUSE of a port
    // without an inner one, so seeing them outside proves the call was forwarded.
    VDevicePortResult open() override { return VDevicePortResult::TIMEOUT; }
    bool isOpen() override { return true; }
    VDevicePortResult write(const std::uint8_t*, std::uint32_t length, std::uint32_t& written, std::uint32_t) override
    {
        written = length;
        return VDevicePortResult::SUCCESS;
    }
    VDevicePortResult read(std::uint8_t*, std::uint32_t length, std::uint32_t& read, std::uint32_t) override
    {
        // Keeps the length the packet port asked for, which can differ from the caller's. The full
        // length is reported as read, but the buffer is left unwritten, so tests may check counts
        // and not contents.
        asked.push_back(length);
        read = length;
        return VDevicePortResult::SUCCESS;
    }
    bool reset() override { return true; }
    VDevicePortResult requestOnEndpointZero(std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                                            std::uint16_t, std::uint32_t&, std::uint32_t) override
    {
        return VDevicePortResult::IO_ERROR;
    }
    bool close() override { return true; }
    bool getLocalIpAddress(VString&) override { return true; }
    bool getLocalIpAddress(std::uint32_t&) override { return true; }
    bool getLocalIpAddress(std::uint8_t*, std::uint32_t) override { return true; }
    std::vector<std::uint32_t> asked;
};

struct PacketPort : Common::VPacketBasedDevicePort {
    // Closes without deleting, which suits a port that is a local variable of the test.
    bool release() override { return close(); }
};

TEST(PacketBasedDevicePort, ForwardsToItsInnerPortAndAnswersMisuseWithoutOne)
{
    PacketPort port;
    std::uint8_t data[16] = {};
    std::uint32_t count = 0;
    VString address;
    // Without an inner port, calls that return a result answer MISUSE and calls that return a bool
    // answer false.
    EXPECT_EQ(port.open(), VDevicePortResult::MISUSE);
    EXPECT_EQ(port.write(data, 4, count, 0), VDevicePortResult::MISUSE);
    EXPECT_EQ(port.read(data, 4, count, 0), VDevicePortResult::MISUSE);
    EXPECT_EQ(port.requestOnEndpointZero(0, 0, 0, 0, data, 4, count, 0), VDevicePortResult::MISUSE);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.reset());
    EXPECT_FALSE(port.close());
    EXPECT_FALSE(port.getLocalIpAddress(address));

    Inner inner;
    port.setInnerPort(&inner);
    EXPECT_EQ(port.open(), VDevicePortResult::TIMEOUT);
    EXPECT_EQ(port.requestOnEndpointZero(0, 0, 0, 0, data, 4, count, 0), VDevicePortResult::IO_ERROR);
    EXPECT_TRUE(port.getLocalIpAddress(address));
    // Packet size 0 passes reads through unchanged; a packet size rounds long reads down.
    EXPECT_EQ(port.read(data, 7, count, 0), VDevicePortResult::SUCCESS);
    port.setPacketSize(4);
    EXPECT_EQ(port.read(data, 11, count, 0), VDevicePortResult::SUCCESS);
    EXPECT_EQ(port.read(data, 0, count, 0), VDevicePortResult::SUCCESS);
    EXPECT_EQ(port.read(data, 3, count, 0), VDevicePortResult::SUCCESS); // one packet, 3 handed out
    EXPECT_EQ(port.read(data, 3, count, 0), VDevicePortResult::SUCCESS); // the one byte left
    EXPECT_EQ(count, 1u);
    port.setPacketSize(4); // empties the buffer
    EXPECT_EQ(port.read(data, 3, count, 0), VDevicePortResult::SUCCESS);
    // With packet size 0 the 7 passes through. With size 4, 11 is rounded down to 8, 0 stays 0 and
    // 3 is raised to one packet of 4. The read served from the one byte left adds no entry, and
    // the last read asks for 4 again.
    EXPECT_EQ(inner.asked, (std::vector<std::uint32_t>{7, 8, 0, 4, 4}));
}

} // namespace
