// The bulk road to a USB printer: the port monitor wrapper over the scripted port monitor
// library (tests/fakes/companion), the printer's identifier over the scripted USB service, and
// the device protocol's bulk exchanges built on them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>

#include "deviceiolib/USB/BulkUSBDevMon.h"
#include "deviceiolib/USB/DeviceProtocolUSB.h"
#include "tests/DeviceIOUSB/UsbPrinterFake.h"
#include "tests/Startup/LogCapture.h"
#include "tests/fakes/DebugOutputCapture.h"
#include "tests/USBLinux/SysfsTree.h"
#include "tests/fakes/FakeCompanion.h"

using namespace DeviceIOLib;
using namespace usb_test;
using FakeUsb::Call;
using VeltrixFramework::Common::VString;
using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The level at which the failure lines of the device protocol are looked up in the log.
constexpr int Error = 40000;

// A printer on USB001 whose identifier names a model, and the scripted monitor.
struct Monitor {
    // The identifier is queued once, but the last reply of a queue repeats, so each later open
    // reads the same one. Without a printer, path stays empty and the USB service has no interface
    // to offer.
    explicit Monitor(const std::string& identifier = "MFG:Acme;MDL:Model 100;CMD:PCL;", bool printer = true)
    {
        if (printer) {
            path = printers.add();
            printers.reply(path, Call::GetDeviceId, Printers::Ok(Identifier(identifier)));
        }
    }
    Printers printers;
    std::u16string path;
    // Sets the folder in which the wrapper looks for the library, here that of the scripted one;
    // tests that need it missing put another folder object on top.
    fakes::FakeCompanionFolder folder{fakes::FakeCompanion::Folder()};
    fakes::FakeCompanion companion;
};

// The model in this call comes from the MDL field of Monitor's default identifier.
const std::string kOpen = "DeviceOpen(2,4,0,0,Model 100)";

// Builds a reply header with a big-endian length at offset at; at + 4 must not exceed size.
// LengthHeader(6, 2, 4) gives EE EE 00 00 00 04. The filler is not 0, so code that takes the
// length from a wrong offset gets a wrong number and not a small plausible one.
std::vector<std::uint8_t> LengthHeader(std::size_t size, std::size_t at, std::uint32_t length)
{
    std::vector<std::uint8_t> header(size, 0xEE);
    header[at] = static_cast<std::uint8_t>(length >> 24);
    header[at + 1] = static_cast<std::uint8_t>(length >> 16);
    header[at + 2] = static_cast<std::uint8_t>(length >> 8);
    header[at + 3] = static_cast<std::uint8_t>(length);
    return header;
}

} // namespace

// --- The wrapper ----------------------------------------------------------------------------------

TEST(BulkUSBDevMon, OpensTheDeviceByTheModelOfItsIdentifier)
{
    struct Case {
        const char* name;
        std::string identifier;
        bool printer;
        // Scripted per case: 1 lets the step succeed, 0 refuses it.
        int acquire, open; // the monitor's answers
        std::int32_t result;
        Calls calls;                    // of OpenDevice
        Calls closing;                  // of CloseDevice
    };
    // A result of 0 does not imply an open device: with an empty model, or when the port is not
    // acquired, OpenDevice answers 0 without calling DeviceOpen. Closing undoes just the steps
    // that succeeded, the device before the port, so a refused open leads to PortRelease alone and
    // a refused acquire to no call.
    const Case cases[] = {
        {"Model 100", "MFG:Acme;MDL:Model 100;CMD:PCL;", true, 1, 1, 0, {"PortAcquire(128)", kOpen},
         {"DeviceClose(2)", "PortRelease(128)"}},
        {"the model field last", "MFG:Acme;MDL:Model 100", true, 1, 1, 0, {"PortAcquire(128)", kOpen},
         {"DeviceClose(2)", "PortRelease(128)"}},
        {"no MDL", "MFG:Acme;CMD:PCL;", true, 1, 1, 2, {"PortAcquire(128)"}, {"PortRelease(128)"}},
        {"an empty model", "MFG:Acme;MDL:;", true, 1, 1, 0, {"PortAcquire(128)"}, {"PortRelease(128)"}},
        {"no printer", "", false, 1, 1, 2, {"PortAcquire(128)"}, {"PortRelease(128)"}},
        {"the port is not acquired", "MFG:Acme;MDL:Model 100;", true, 0, 1, 0, {"PortAcquire(128)"}, {}},
        {"the open is refused", "MFG:Acme;MDL:Model 100;", true, 1, 0, 1, {"PortAcquire(128)", kOpen},
         {"PortRelease(128)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor m(c.identifier, c.printer);
        // The answers have to be scripted before OpenDevice, which makes both calls.
        m.companion.result("PortAcquire", c.acquire);
        m.companion.result("DeviceOpen", c.open);
        BulkUSBDevMon monitor(VString(u"USB001"));
        ASSERT_EQ(monitor.Initialize(), 0);
        EXPECT_EQ(monitor.OpenDevice(), c.result);
        EXPECT_EQ(m.companion.calls(), c.calls);
        // The printing interface is closed again before the monitor opens the device.
        EXPECT_EQ(m.printers.fake.openHandles(), 0);
        EXPECT_EQ(monitor.CloseDevice(), 0);
        // The record keeps growing, so the closing calls are what follows the opening ones: after
        // two opening calls the tail starts at index 2.
        const Calls all = m.companion.calls();
        const Calls closing(all.begin() + static_cast<std::ptrdiff_t>(c.calls.size()), all.end());
        EXPECT_EQ(closing, c.closing);
        EXPECT_FALSE(monitor.opened());
        EXPECT_FALSE(monitor.acquired());
    }
}

TEST(BulkUSBDevMon, ASecondOpenCallsNothingAndTheClosingStepsReportFailures)
{
    Monitor m;
    BulkUSBDevMon monitor(VString(u"USB001"));
    ASSERT_EQ(monitor.Initialize(), 0);
    ASSERT_EQ(monitor.OpenDevice(), 0);
    EXPECT_EQ(N(monitor.model()), "Model 100");
    // The number of calls is compared and not just the result, because a repeated open answers 0
    // as well.
    const std::size_t before = m.companion.calls().size();
    EXPECT_EQ(monitor.OpenDevice(), 0);
    EXPECT_EQ(m.companion.calls().size(), before);

    // With both steps refused, CloseDevice answers 1 and keeps both flags, so the state still says
    // what is held and a later CloseDevice can try again.
    m.companion.result("DeviceClose", 0);
    m.companion.result("PortRelease", 0);
    EXPECT_EQ(monitor.CloseDevice(), 1);
    EXPECT_TRUE(monitor.opened());
    EXPECT_TRUE(monitor.acquired());
    m.companion.result("DeviceClose", 1);
    m.companion.result("PortRelease", 1);
    // The second attempt finds both flags still set, repeats the steps and clears them.
    EXPECT_EQ(monitor.CloseDevice(), 0);
    EXPECT_FALSE(monitor.opened());
    EXPECT_FALSE(monitor.acquired());
}

TEST(BulkUSBDevMon, ReadsKeepTheirFullLengthAndWritesReportTheirCount)
{
    Monitor m;
    BulkUSBDevMon monitor(VString(u"USB001"));
    ASSERT_EQ(monitor.Initialize(), 0);
    // Transfers are scripted without OpenDevice: ReadData and WriteData pass their calls to the
    // library whether or not the wrapper holds an open device.
    m.companion.queueRead(1, {1, 2, 3, 4, 5, 6});
    // The byte already in the vector shows that ReadData appends: 1 old byte plus the 10 requested
    // give 11, of which the 6 delivered bytes come first and the last 4 stay 0. The count alone
    // tells how many are real.
    std::vector<std::uint8_t> data{9};
    std::int32_t read = -1;
    EXPECT_EQ(monitor.ReadData(data, 10, 4000, read), 0);
    EXPECT_EQ(read, 6);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{9, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0}));
    // A failed read answers 1 and leaves both outputs as they were: read is still 6 and data still
    // has 11 bytes.
    m.companion.queueRead(0, {1});
    EXPECT_EQ(monitor.ReadData(data, 10, 4000, read), 1);
    EXPECT_EQ(read, 6);
    EXPECT_EQ(data.size(), 11u);

    std::int32_t written = -1;
    // The monitor takes 2 of the 3 bytes. For WriteData that is a success with a count of 2, so
    // the caller has to compare the count with what it sent.
    m.companion.queueWrite(1, 2);
    EXPECT_EQ(monitor.WriteData({0x1B, 0x24, 0xF4}, 3500, written), 0);
    EXPECT_EQ(written, 2);
    m.companion.queueWrite(0);
    EXPECT_EQ(monitor.WriteData({0x1B}, 3500, written), 1);
    // The count of the previous write remains, as a failed write does not touch it.
    EXPECT_EQ(written, 2);
    // Each transfer sets its own time-out first, also the ones that then fail, so no transfer
    // depends on the value an earlier one left behind.
    EXPECT_EQ(m.companion.calls(), (Calls{"SetDeviceTimeout(4000)", "DeviceRead(10)", "SetDeviceTimeout(4000)",
                                          "DeviceRead(10)", "SetDeviceTimeout(3500)", "DeviceWrite(1B 24 F4)",
                                          "SetDeviceTimeout(3500)", "DeviceWrite(1B)"}));
}

TEST(BulkUSBDevMon, TheLibraryComesFromItsFolderOnly)
{
    Printers printers;
    fakes::FakeCompanion companion; // the fake's script, to see that nothing is called
    {
        // No library in the folder: missing, and nothing is called.
        fakes::FakeCompanionFolder folder("/nonexistent-folder");
        BulkUSBDevMon monitor(VString(u"USB001"));
        EXPECT_EQ(monitor.Initialize(), 1);
        // After a failed Initialize, opening reports the failure, while closing has nothing to
        // undo and answers 0.
        EXPECT_EQ(monitor.OpenDevice(), 1);
        EXPECT_EQ(monitor.CloseDevice(), 0);
    }
    {
        // A library without every entry point counts as missing.
        fakes::FakeCompanionFolder folder(fakes::FakeCompanion::IncompleteFolder());
        BulkUSBDevMon monitor(VString(u"USB001"));
        EXPECT_EQ(monitor.Initialize(), 1);
    }
    {
        // A library in the current directory is not loaded, nor one named relative to it.
        char pattern[] = "/tmp/qxdevm-cwd-XXXXXX";
        // mkdtemp writes the final name into its argument, which is why pattern is a writable
        // array and not a pointer to a literal.
        const std::string cwd = ::mkdtemp(pattern);
        // A complete library under the name the wrapper looks for, so a load from the current
        // directory would succeed and be noticed.
        fs::copy_file(fakes::FakeCompanion::Folder() + "/libqxdevm64.so", cwd + "/libqxdevm64.so");
        // The current directory belongs to the whole process, so it is remembered and put back
        // before the temporary folder is removed and other tests run.
        const fs::path previous = fs::current_path();
        fs::current_path(cwd);
        for (const char* given : {"", "."}) {
            SCOPED_TRACE(given);
            fakes::FakeCompanionFolder folder(given);
            BulkUSBDevMon monitor(VString(u"USB001"));
            EXPECT_EQ(monitor.Initialize(), 1);
        }
        fs::current_path(previous);
        fs::remove_all(cwd);
    }
    // Covers the blocks above together: none of the attempts may have reached an entry point of
    // the scripted library.
    EXPECT_TRUE(companion.calls().empty());
}

TEST(BulkUSBDevMon, WritesItsLinesToTheDebuggerOutput)
{
    Monitor m;
    // Both captures start before the wrapper exists, so that lines written from its constructor
    // onwards are caught.
    fakes::DebugOutputCapture output;
    StartupTest::LogCapture log("DeviceIOLib");
    BulkUSBDevMon monitor(VString(u"USB001"));
    ASSERT_EQ(monitor.Initialize(), 0);
    monitor.OpenDevice();
    monitor.CloseDevice();
    // The texts are compared as a whole list, so an additional line, for instance from
    // CloseDevice, would fail the test.
    EXPECT_EQ(output.texts(), (std::vector<std::string>{" BulkUSBDevMon(): Port Number: USB001",
                                                        "BulkUSBDevMon::OpenDevice()"}));
    EXPECT_TRUE(log.hasLine(20000, "USB Port Base Name : USB , Number : 1"));
    EXPECT_EQ(GetPortOpenMode(), 2u);
}

// --- The bulk exchanges ---------------------------------------------------------------------------

TEST(DeviceProtocolUSBBulk, TheCapabilityDocument)
{
    // The two commands differ in their fourth byte, 0 and then 1. The first is answered by a
    // 10-byte header with the length L, the second by L bytes of document.
    const std::string first = "DeviceWrite(1B 24 F4 00 00 00 00 00 00 00)";
    const std::string second = "DeviceWrite(1B 24 F4 01 00 00 00 00 00 00)";
    struct Case {
        const char* name;
        std::uint32_t length;
        std::string document; // "kept": untouched
        DEVICEPROTOCOL_RESULT result;
        Calls exchange; // between the open and the closing steps, time-outs left out
    };
    // A length of 0 still runs the whole exchange, with a read of 0 bytes, and gives an empty
    // text. The two refused lengths, 2147483648 and 67108865, end it after the header: the second
    // command is not sent and no buffer of that size is read.
    const Case cases[] = {
        {"L = 256", 256, std::string(256, 'c'), DEVICEPROTOCOL_SUCCESS,
         {first, "DeviceRead(10)", second, "DeviceRead(256)"}},
        {"L = 0", 0, "", DEVICEPROTOCOL_SUCCESS, {first, "DeviceRead(10)", second, "DeviceRead(0)"}},
        {"L of 2^31", 0x80000000u, "kept", DEVICEPROTOCOL_INVALID_DATA, {first, "DeviceRead(10)"}},
        {"L of 64 MiB + 1", 64 * 1024 * 1024 + 1, "kept", DEVICEPROTOCOL_INVALID_DATA, {first, "DeviceRead(10)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor m;
        // L fills the last four bytes of the header, offsets 6 to 9.
        m.companion.queueRead(1, LengthHeader(10, 6, c.length));
        // Only lengths below 1000 get a matching document. For the refused ones the reply is
        // empty, so the test itself does not allocate gigabytes.
        m.companion.queueRead(1, std::vector<std::uint8_t>(c.length < 1000 ? c.length : 0, 'c'));
        StartupTest::LogCapture log("DeviceIOLib");
        DeviceProtocolUSB usb(VString(u"USB001"), 3000);
        // A text already in place shows whether the call writes its output: it is replaced on
        // success, even by an empty document, and kept on failure.
        VString text(u"kept");
        EXPECT_EQ(usb.GetCAPXML(text), c.result);
        EXPECT_EQ(N(text), c.document);
        Calls exchange;
        for (const std::string& call : m.companion.calls()) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            if (call.rfind("DeviceWrite", 0) == 0 || call.rfind("DeviceRead", 0) == 0) {
                exchange.push_back(call);
            }
        }
        EXPECT_EQ(exchange, c.exchange);
        // The port is given back last, also when the length was refused in the middle of the
        // exchange.
        EXPECT_EQ(m.companion.calls().back(), "PortRelease(128)");
        // The failure line has to be present exactly when the result is not a success, so both its
        // absence and its presence are checked.
        EXPECT_EQ(log.hasLine(Error, "Getting of CAP XML failed for the Device.Device offline or Cable removed or "
                                     "Busy"),
                  c.result != DEVICEPROTOCOL_SUCCESS);
    }
    // The header waits 5000 ms, the rest the object's time-out.
    Monitor m;
    // No document is queued here; the test is about the order of the time-outs and the scripted
    // library still lets the second read succeed.
    m.companion.queueRead(1, LengthHeader(10, 6, 1));
    DeviceProtocolUSB usb(VString(u"USB001"), 7000);
    VString text;
    EXPECT_EQ(usb.GetCAPXML(text), DEVICEPROTOCOL_SUCCESS);
    Calls timeouts;
    for (const std::string& call : m.companion.calls()) {
        if (call.rfind("SetDeviceTimeout", 0) == 0) {
            timeouts.push_back(call);
        }
    }
    // In order: first write 7000, header read 5000, second write 7000, document read 7000. The
    // header's own value must not carry over to the steps after it.
    EXPECT_EQ(timeouts, (Calls{"SetDeviceTimeout(7000)", "SetDeviceTimeout(5000)", "SetDeviceTimeout(7000)",
                               "SetDeviceTimeout(7000)"}));
}

TEST(DeviceProtocolUSBBulk, FailuresOfEachStepGiveTheOperationsResults)
{
    // The enumerators serve as indexes into expected and lines, so their order must match the rows
    // and columns below.
    enum Op { Cap, Image, Image2, Bulk };
    enum Step { InitializeFails, OpenFails, FirstWriteFails, ShortFirstWrite, HeaderFails, SecondWriteFails, DataFails };
    // Results by operation, in the order of the steps above (-1: the step does not exist).
    const int expected[4][7] = {
        {2, 2, 2, 2, 2, 2, 2},
        {2, 1, 2, 2, 2, -1, 2},
        {2, 2, 1, 2, 2, 2, 2},
        {2, 2, 2, 2, 2, 2, 3},
    };
    // One line per operation, in the order of Op; both picture operations log the same text.
    const char* lines[4] = {"Getting of CAP XML failed", "Getting of Device Image failed",
                            "Getting of Device Image failed", "Getting of Data failed"};
    for (int op = Cap; op <= Bulk; ++op) {
        for (int step = InitializeFails; step <= DataFails; ++step) {
            // GetDeviceImage sends a single command, so a failing second write does not exist for
            // it. That leaves 27 of the 28 combinations.
            if (expected[op][step] < 0) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "operation " << op << " step " << step);
            Monitor m;
            // Made only for the step that needs a missing library. It is declared after m and so
            // ends before it, which puts the folders back in reverse order.
            std::optional<fakes::FakeCompanionFolder> elsewhere;
            if (step == InitializeFails) {
                elsewhere.emplace("/nonexistent-folder");
            }
            if (step == OpenFails) {
                m.companion.result("DeviceOpen", 0);
            }
            // A short write is one that succeeds but takes 3 bytes, fewer than any first command
            // here has. The operations count it as a failure, although WriteData itself answers 0
            // for it.
            m.companion.queueWrite(step == FirstWriteFails ? 0 : 1, step == ShortFirstWrite ? 3 : -1);
            m.companion.queueWrite(step == SecondWriteFails ? 0 : 1);
            // In the bulk case the header is as long as the first command, 16 bytes as set below.
            // In each operation L is in the last four bytes: offset 6 of 10, 12 of 16 or 16 of 20.
            const std::size_t headerSize = op == Cap ? 10 : op == Image2 ? 20 : 16;
            m.companion.queueRead(step == HeaderFails ? 0 : 1, LengthHeader(headerSize, headerSize - 4, 4));
            // Four bytes, to match the L of 4 in the header.
            m.companion.queueRead(step == DataFails ? 0 : 1, {'a', 'b', 'c', 'd'});
            char pattern[] = "/tmp/usb-image-XXXXXX";
            const std::string folder = ::mkdtemp(pattern);
            const std::string file = folder + "/picture.png";
            StartupTest::LogCapture log("DeviceIOLib");
            DeviceProtocolUSB usb(VString(u"USB001"), 3000);
            VString text(u"kept");
            USBBULK_INFO info{};
            info.firstCommandLength = 16;
            info.secondCommandLength = 4;
            // The null pointer and the 77 are values a successful exchange would replace, so they
            // show that a failure leaves the outputs alone.
            std::uint8_t* data = nullptr;
            std::uint32_t length = 77;
            DEVICEPROTOCOL_RESULT result = DEVICEPROTOCOL_SUCCESS;
            switch (op) {
            case Cap: result = usb.GetCAPXML(text); break;
            case Image: result = usb.GetDeviceImage(W(file)); break;
            case Image2: result = usb.GetDeviceImage2(W(file)); break;
            default: result = usb.GetUSBBulkData(USBBULK_TWO_COMMANDS, info, &data, &length); break;
            }
            EXPECT_EQ(result, expected[op][step]);
            EXPECT_EQ(N(text), "kept");
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 77u);
            // A failed picture must not leave a file behind, not even an empty one.
            EXPECT_FALSE(fs::exists(file));
            EXPECT_TRUE(log.has(Error, lines[op]));
            // Without a loaded library the record of calls is empty, and back() on an empty vector
            // is undefined.
            if (step != InitializeFails) {
                // The closing steps run whatever happened: the port is released.
                EXPECT_EQ(m.companion.calls().back(), "PortRelease(128)");
            }
            fs::remove_all(folder);
        }
    }
}

TEST(DeviceProtocolUSBBulk, ThePicturesKeepTheirFullLength)
{
    // A file is one byte longer than the picture: for L = 4096 it has 4097 bytes, the last of them
    // 0. Lengths out of range give a time-out here, not the invalid-data result of the capability
    // document.
    struct Case {
        const char* name;
        bool second;
        std::uint32_t length;
        DEVICEPROTOCOL_RESULT result;
        std::size_t fileSize; // 0: no file
    } const cases[] = {
        {"4096 bytes", false, 4096, DEVICEPROTOCOL_SUCCESS, 4097},
        {"4096 bytes, two commands", true, 4096, DEVICEPROTOCOL_SUCCESS, 4097},
        {"L of 2^31", false, 0x80000000u, DEVICEPROTOCOL_TIMEOUT, 0},
        {"L of 64 MiB + 1, two commands", true, 64 * 1024 * 1024 + 1, DEVICEPROTOCOL_TIMEOUT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor m;
        // Two commands go with a 20-byte header and L at offset 16, a single one with 16 bytes and
        // L at offset 12.
        m.companion.queueRead(1, LengthHeader(c.second ? 20 : 16, c.second ? 16 : 12, c.length));
        // The device delivers only part: the rest of the picture stays 0.
        m.companion.queueRead(1, std::vector<std::uint8_t>(100, 0x7F));
        char pattern[] = "/tmp/usb-image-XXXXXX";
        const std::string folder = ::mkdtemp(pattern);
        const std::string file = folder + "/picture.png";
        DeviceProtocolUSB usb(VString(u"USB001"), 3000);
        EXPECT_EQ(c.second ? usb.GetDeviceImage2(W(file)) : usb.GetDeviceImage(W(file)), c.result);
        if (c.fileSize == 0) {
            EXPECT_FALSE(fs::exists(file));
        } else {
            ASSERT_EQ(fs::file_size(file), c.fileSize);
            std::ifstream in(file, std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as the
            // declaration of a function.
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Index 99 is the last byte delivered and index 100 the first one missing, so the pair
            // pins down where the zero filling begins.
            EXPECT_EQ(bytes[99], 0x7F);
            EXPECT_EQ(bytes[100], 0);
            EXPECT_EQ(bytes.back(), 0);
        }
        const Calls calls = m.companion.calls();
        // The first blocks of the two operations differ in the byte at index 7, 0A against 03.
        const std::string block = c.second ? "DeviceWrite(1B 91 00 00 00 00 00 0A 00 00 00 01 00 00 00 00)"
                                           : "DeviceWrite(1B 91 00 00 00 00 00 03 00 00 00 01 00 00 00 00)";
        EXPECT_NE(std::find(calls.begin(), calls.end(), block), calls.end());
        // The second block differs from the first in the byte at index 11, 02 instead of 01. It
        // may go out only after the header's length was accepted, so a refused length must not
        // produce it.
        const bool secondBlock =
            std::find(calls.begin(), calls.end(), "DeviceWrite(1B 91 00 00 00 00 00 0A 00 00 00 02 00 00 00 00)") !=
            calls.end();
        EXPECT_EQ(secondBlock, c.second && c.result == DEVICEPROTOCOL_SUCCESS);
        fs::remove_all(folder);
    }
}

TEST(DeviceProtocolUSBBulk, ExchangesTheCallerDescribes)
{
    // The 0 in the middle tells the two ways of delivering apart: kept as data, or taken as the
    // end of a text.
    const std::vector<std::uint8_t> abc{0x41, 0x42, 0x00, 0x43};
    struct Case {
        const char* name;
        USBBULK_TYPE type;
        std::int32_t firstLength, secondLength;
        std::vector<std::uint8_t> reply;
        DEVICEPROTOCOL_RESULT result;
        std::vector<std::uint8_t> output;
        bool secondWritten;
    };
    // One command delivers the 4 bytes plus a closing 0, so 5. Any other type, 7 included, sends
    // the second command and cuts the reply at its first 0: 41 42 00 43 gives 2 bytes, and a
    // leading 0 gives none. The first command's length is also the header's, so a length of 3
    // could not hold the four bytes of L; 257 exceeds the 256 bytes these arrays are filled to.
    const Case cases[] = {
        {"type 1", USBBULK_ONE_COMMAND, 6, 2, abc, DEVICEPROTOCOL_SUCCESS, {0x41, 0x42, 0x00, 0x43, 0x00}, false},
        {"type 2", USBBULK_TWO_COMMANDS, 6, 2, abc, DEVICEPROTOCOL_SUCCESS, {0x41, 0x42}, true},
        {"type 7", static_cast<USBBULK_TYPE>(7), 6, 2, abc, DEVICEPROTOCOL_SUCCESS, {0x41, 0x42}, true},
        {"a leading 0", USBBULK_TWO_COMMANDS, 6, 2, {0x00, 0x41, 0x42, 0x43}, DEVICEPROTOCOL_SUCCESS, {}, true},
        {"a first command of 3", USBBULK_ONE_COMMAND, 3, 0, abc, DEVICEPROTOCOL_TIMEOUT, {}, false},
        {"a first command of 257", USBBULK_ONE_COMMAND, 257, 0, abc, DEVICEPROTOCOL_TIMEOUT, {}, false},
        {"a second command of -1", USBBULK_TWO_COMMANDS, 6, -1, abc, DEVICEPROTOCOL_TIMEOUT, {}, false},
        {"a second command of 257", USBBULK_TWO_COMMANDS, 6, 257, abc, DEVICEPROTOCOL_TIMEOUT, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor m;
        // A 6-byte header: L comes from its bytes 2..5.
        m.companion.queueRead(1, LengthHeader(6, 2, 4));
        m.companion.queueRead(1, c.reply);
        USBBULK_INFO info{};
        // The patterns start at different values, so a recorded write shows which command it came
        // from: 10 11 12 and so on, or A0 A1. The cast lets the values wrap after FF.
        for (int i = 0; i < 256; ++i) {
            info.firstCommand[i] = static_cast<unsigned char>(0x10 + i);
            info.secondCommand[i] = static_cast<unsigned char>(0xA0 + i);
        }
        info.firstCommandLength = c.firstLength;
        info.secondCommandLength = c.secondLength;
        DeviceProtocolUSB usb(VString(u"USB001"), 3000);
        std::uint8_t* data = nullptr;
        std::uint32_t length = 99;
        EXPECT_EQ(usb.GetUSBBulkData(c.type, info, &data, &length), c.result);
        const Calls calls = m.companion.calls();
        if (c.result != DEVICEPROTOCOL_SUCCESS) {
            // Refused before anything is loaded or written.
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 99u);
            continue;
        }
        // Holds for the leading 0 as well: a success with no bytes still answers a buffer, with
        // length 0.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), c.output);
        // The buffer was allocated for the caller, who has to release it with delete[].
        delete[] data;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "DeviceWrite(10 11 12 13 14 15)"), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "DeviceRead(6)"), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "DeviceRead(4)"), calls.end());
        // Two bytes of the second pattern, as secondLength says; the write must be missing for a
        // single command even though the info describes one.
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "DeviceWrite(A0 A1)") != calls.end(), c.secondWritten);
    }
    // L limits of the exchange: 3 before any data read.
    for (const std::uint32_t length : {0x80000000u, 64u * 1024 * 1024 + 1}) {
        Monitor m;
        // The smallest first command, 4 bytes, makes the header nothing but L at offset 0.
        m.companion.queueRead(1, LengthHeader(4, 0, length));
        USBBULK_INFO info{};
        info.firstCommandLength = 4;
        DeviceProtocolUSB usb(VString(u"USB001"), 3000);
        std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        EXPECT_EQ(usb.GetUSBBulkData(USBBULK_ONE_COMMAND, info, &data, &size), DEVICEPROTOCOL_INVALID_DATA);
        EXPECT_EQ(data, nullptr);
        const Calls calls = m.companion.calls();
        // The one read of 4 bytes is the header, so the exchange stopped there.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "DeviceRead(4)"), 1);
        EXPECT_EQ(calls.back(), "PortRelease(128)");
    }
}

// --- Through the port monitor library itself ------------------------------------------------------


TEST(DeviceProtocolUSBBulk, AnExchangeThroughThePortMonitorLibraryOverAPseudoTerminal)
{
    // The printer's identifier over the scripted USB service; its usblp node a raw pseudo-terminal.
    Printers printers;
    // The wrapper takes the model from this identifier and hands it to the library, which looks
    // for it among the identifiers in the tree. Both must therefore name Model 100, while their
    // other fields may differ.
    printers.reply(printers.add(), Call::GetDeviceId, Printers::Ok(Identifier("MFG:Acme;MDL:Model 100;")));
    UsbLinuxTest::SysfsTree tree;
    tree.addController(1, "0000:00:14.0", "xhci_hcd", 2);
    UsbLinuxTest::DeviceAttributes attributes;
    tree.addDevice("1-1", "usb1", attributes);
    tree.addInterface("1-1:1.0", 7, 1, 2, 0);
    std::ofstream(tree.pathOf("1-1:1.0") + "/ieee1284_id") << "MFG:Acme;MDL:Model 100;CMD:PCL;";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    const std::string slavePath = ::ptsname(master);
    // This descriptor stays open during both exchanges, so that the master does not see a hang-up
    // when the library closes the node in between.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    // Raw mode lets the 0x00, 0x0D and 0x0A of the exchange pass unchanged and makes the answer
    // readable without a line end.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    fs::create_directories(tree.dev() + "/usb");
    fs::create_symlink(slavePath, tree.dev() + "/usb/lp0");

    const std::string library = QXDEVM_LIBRARY;
    // Loading the same file again gives the same loaded library, so the folders set through this
    // handle also hold for the wrapper. Keeping the handle open also keeps the library, and with
    // it this setting, loaded between the exchanges.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto roots = reinterpret_cast<void (*)(const char*, const char*)>(::dlsym(handle, "QxdevmSetRootsForTesting"));
    roots(tree.bus().c_str(), tree.dev().c_str());
    // The wrapper takes a folder and not a file, so it gets the one that holds the library loaded
    // above.
    fakes::FakeCompanionFolder folder(fs::path(library).parent_path().string());

    // The printer's answer waits in the terminal: a 4-byte header with L = 4, then the data.
    const std::uint8_t answer[] = {0x00, 0x00, 0x00, 0x04, 0x41, 0x42, 0x00, 0x43};
    // Written before the exchange starts, so a single thread is enough: the terminal keeps the 8
    // bytes until the library reads them, 4 for the header and 4 for the data.
    ASSERT_EQ(::write(master, answer, sizeof answer), 8);
    USBBULK_INFO info{};
    const std::uint8_t command[] = {0x1B, 0x7E, 0x0D, 0x0A};
    std::memcpy(info.firstCommand, command, 4);
    info.firstCommandLength = 4;
    DeviceProtocolUSB usb(VString(u"USB001"), 3000);
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    ASSERT_EQ(usb.GetUSBBulkData(USBBULK_ONE_COMMAND, info, &data, &length), DEVICEPROTOCOL_SUCCESS);
    // The header is not part of the output: the four data bytes come with their 0 intact, followed
    // by the closing 0 of an exchange with one command.
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), (std::vector<std::uint8_t>{0x41, 0x42, 0x00, 0x43, 0x00}));
    delete[] data;
    std::uint8_t sent[8] = {};
    // Eight bytes are asked for, so a count of 4 shows that the command went out once and without
    // additions.
    EXPECT_EQ(::read(master, sent, sizeof sent), 4);
    EXPECT_EQ(std::vector<std::uint8_t>(sent, sent + 4), std::vector<std::uint8_t>(command, command + 4));

    // The exchange released the port and closed the device: the next one opens it again.
    ASSERT_EQ(::write(master, answer, sizeof answer), 8);
    ASSERT_EQ(usb.GetUSBBulkData(USBBULK_ONE_COMMAND, info, &data, &length), DEVICEPROTOCOL_SUCCESS);
    delete[] data;

    // The library goes back to the system's folders while it is still loaded, before the tree and
    // the terminal go away.
    roots("/sys/bus/usb/devices", "/dev");
    ::dlclose(handle);
    ::close(slave);
    ::close(master);
}
