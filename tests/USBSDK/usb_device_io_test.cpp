// The USB device, its control and its interface over the scripted service: claims, the control
// and bulk rules, the wait for an overlapped operation, the result names, the error mapping and
// the host's error text.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Cmn/USBSDK/VUSBResult.h"
#include "Win/USBSDK/VUSBDevice.h"
#include "Win/USBSDK/VUSBSystem.h"
#include "tests/Startup/LogCapture.h"
#include "tests/USBSDK/UsbTestSupport.h"

namespace {

using namespace VeltrixFramework;
using FakeUsb::Completion;
using FakeUsb::Reply;
using FakeUsb::Request;
using StartupTest::LogCapture;
using USBSDK::VUSBDevice;
using USBSDK::VUSBDeviceControl;
using USBSDK::VUSBDeviceRecord;
using USBSDK::VUSBInterface;
using USBSDK::VUSBResult;
using UsbTest::FakePrinter;
using UsbTest::FoundRecord;

// Both functions are pure lookups, so no fake service is installed. The tables spell out raw
// numbers, which pins the numeric value behind each name as well as the name itself.
TEST(USBResult, NamesAndErrorMapping)
{
    // 10 is the last value with a name of its own. 11, the first past it, and the largest 32-bit
    // value both give "UNDEFINED", so an out-of-range number still yields printable text.
    const std::pair<std::uint32_t, const char*> names[] = {
        {0, "SUCCESS"}, {1, "UNKNOWN"}, {2, "MISUSE"}, {3, "NOT_SUPPORTED"}, {4, "ACCESS_ERROR"}, {5, "TIMEOUT"},
        {6, "NOT_FOUND"}, {7, "IO_ERROR"}, {8, "BUSY"}, {9, "PIPE"}, {10, "IO_OVERFLOW"}, {11, "UNDEFINED"},
        {0xFFFFFFFF, "UNDEFINED"}};
    for (const auto& [value, name] : names) {
        EXPECT_EQ(UsbTest::Narrow(USBSDK::USBResultName(value)), name) << value;
    }
    // Several host errors fold into one result: 5 gives NOT_FOUND although an ACCESS_ERROR result
    // exists. 0 gives UNKNOWN, not SUCCESS, so the mapping suits only a call already known to have
    // failed. Codes without a rule, such as 87, also end as UNKNOWN.
    const std::pair<std::uint32_t, VUSBResult> mapping[] = {
        {2, VUSBResult::NOT_FOUND},  {3, VUSBResult::NOT_FOUND}, {5, VUSBResult::NOT_FOUND},
        {123, VUSBResult::NOT_FOUND}, {161, VUSBResult::NOT_FOUND}, {23, VUSBResult::PIPE},
        {31, VUSBResult::IO_ERROR},   {995, VUSBResult::IO_ERROR}, {170, VUSBResult::BUSY},
        {231, VUSBResult::BUSY},      {0, VUSBResult::UNKNOWN},    {1460, VUSBResult::UNKNOWN},
        {87, VUSBResult::UNKNOWN}};
    for (const auto& [error, result] : mapping) {
        EXPECT_EQ(USBSDK::USBResultFromError(error), result) << error;
    }
}

// Each of the three characters is dropped at most once, from the end and in that order. "Line\n\n"
// loses one line feed and then ends in another, which is neither a return nor a stop, so it stays.
// "\r\n." ends in a stop, so only the stop goes and the line break before it remains.
TEST(USBSystemErrorText, DropsOneLineFeedThenOneCarriageReturnThenOneFullStop)
{
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"The device is busy.\r\n", "The device is busy"},
        {u"Access denied\n", "Access denied"},
        {u"Access denied.\n", "Access denied"},
        {u"Two stops..", "Two stops."},
        {u"Line\n\n", "Line\n"},
        {u"Only a return\r", "Only a return"},
        {u"\r\n.", "\r\n"},
        {u"", ""},
    };
    // The text comes from the installed service, so the fake has to be in place before the first
    // lookup.
    FakePrinter printer;
    for (const auto& [text, expected] : cases) {
        printer.fake.errorTexts[77] = text;
        EXPECT_EQ(UsbTest::Narrow(USBSDK::Inner::SystemErrorText(77).c_str()), expected);
    }
    // A code without text gives an empty string, which is why some expected log lines below end
    // right after "error 0x1F: ".
    EXPECT_TRUE(USBSDK::Inner::SystemErrorText(78).isEmpty());
}

// Each block builds its own fake, so the recorded opens and the handle count start from nothing.
TEST(USBDevice, OpensThePathExclusivelyAndOverlappedAndMapsFailures)
{
    {
        FakePrinter printer;
        VUSBDevice device(FoundRecord());
        EXPECT_EQ(device.open(), VUSBResult::SUCCESS);
        // A second open on an open device is refused before it reaches the service: the list of
        // opens still holds one entry.
        EXPECT_EQ(device.open(), VUSBResult::MISUSE);
        ASSERT_EQ(printer.fake.opens.size(), 1u);
        EXPECT_EQ(printer.fake.opens[0].path, UsbTest::PrinterPath);
        EXPECT_EQ(printer.fake.opens[0].access, Platform::Usb::AccessRead | Platform::Usb::AccessWrite);
        // Sharing 0 keeps others from opening the path while this handle lives. The overlapped
        // flag is what lets a transfer be waited for with a time limit and cancelled.
        EXPECT_EQ(printer.fake.opens[0].share, 0u);
        EXPECT_EQ(printer.fake.opens[0].flags, Platform::Usb::FlagOverlapped);
        EXPECT_TRUE(device.close());
        // Only the close that really releases the handle answers true; a repeat answers false and
        // changes nothing.
        EXPECT_FALSE(device.close());
        EXPECT_EQ(printer.fake.openHandles(), 0);
    }
    {
        FakePrinter printer;
        // A record can lack its device information in two ways: default-constructed, or built from
        // an empty pointer. Both must be caught before a path is read from it, hence MISUSE and no
        // open at the service.
        VUSBDevice empty{VUSBDeviceRecord()};
        EXPECT_EQ(empty.open(), VUSBResult::MISUSE);
        VUSBDevice none{VUSBDeviceRecord(Common::VSP<USBSDK::Inner::VUSBDeviceInfoImpl>())};
        EXPECT_EQ(none.open(), VUSBResult::MISUSE);
        EXPECT_TRUE(printer.fake.opens.empty());
    }
    {
        FakePrinter printer;
        // The scripted error 5 passes through the error mapping to NOT_FOUND. The log line keeps
        // the number in hexadecimal, and the text loses its line break and full stop.
        printer.fake.openErrors[UsbTest::PrinterPath] = 5;
        printer.fake.errorTexts[5] = u"Access is denied.\r\n";
        LogCapture log("VF_USB_SDK");
        VUSBDevice device(FoundRecord());
        EXPECT_EQ(device.open(), VUSBResult::NOT_FOUND);
        EXPECT_TRUE(log.hasLine(0, "[ERROR] VUSBDeviceImpl::open: cannot open device, error 0x5: Access is denied"));
    }
    {
        // A path the service did not enumerate opens nothing.
        FakePrinter printer;
        VUSBDevice device(FoundRecord(u"", u"\\\\?\\usb#..\\..#/dev/sda"));
        EXPECT_EQ(device.open(), VUSBResult::NOT_FOUND);
        EXPECT_TRUE(printer.fake.opens.empty());
    }
}

TEST(USBDevice, ClaimsOneControlAndOneInterfaceAndStaysOpenWhileClaimed)
{
    FakePrinter printer;
    VUSBDevice device(FoundRecord());
    // Constructing an interface claims nothing; the claim is made by open(). This one's refused
    // open also leaves nothing behind, since another interface can claim the device below.
    VUSBInterface early(device);
    EXPECT_EQ(early.open(), VUSBResult::MISUSE); // the device is not open yet
    ASSERT_EQ(device.open(), VUSBResult::SUCCESS);
    {
        VUSBInterface first(device);
        VUSBInterface second(device);
        VUSBDeviceControl control(device);
        EXPECT_EQ(first.open(), VUSBResult::SUCCESS);
        // The claim is exclusive even towards its holder: reopening an open interface is MISUSE,
        // just like opening a second one.
        EXPECT_EQ(first.open(), VUSBResult::MISUSE);
        EXPECT_EQ(second.open(), VUSBResult::MISUSE);
        // The control and the interface are separate claims on one device, so they can be open
        // side by side.
        EXPECT_EQ(control.open(), VUSBResult::SUCCESS);
        // A refused close must leave the handle usable for the claimants, so the count of open
        // handles stays at 1.
        EXPECT_FALSE(device.close());
        EXPECT_EQ(printer.fake.openHandles(), 1);
        control.close();
        EXPECT_FALSE(control.isOpen());
        EXPECT_FALSE(device.close()); // the interface still claims it
    }
    // The interface gave its claim back when it was destroyed.
    VUSBInterface again(device);
    EXPECT_EQ(again.open(), VUSBResult::SUCCESS);
    // One event for each successful open: first, control and again. The refused opens made none,
    // so a refusal costs no event.
    EXPECT_EQ(printer.fake.count("CreateEvent"), 3);
}

TEST(USBDevice, AnEventThatCannotBeMadeFailsTheOpen)
{
    FakePrinter printer;
    // Two failures with error 8, one for the control's open and one for the interface's. 8 has no
    // rule in the error mapping, so both opens answer UNKNOWN.
    printer.fake.fail("CreateEvent", 8, 2);
    printer.fake.errorTexts[8] = u"Not enough memory.";
    LogCapture log("VF_USB_SDK");
    VUSBDevice device(FoundRecord());
    ASSERT_EQ(device.open(), VUSBResult::SUCCESS);
    VUSBDeviceControl control(device);
    VUSBInterface bulk(device);
    EXPECT_EQ(control.open(), VUSBResult::UNKNOWN);
    EXPECT_EQ(bulk.open(), VUSBResult::UNKNOWN);
    EXPECT_TRUE(log.hasLine(0, "[ERROR] VUSBDeviceControlImpl::open: cannot create event, error 0x8: Not enough memory"));
    EXPECT_TRUE(log.hasLine(0, "[ERROR] VUSBInterfaceImpl::open: cannot create event, error 0x8: Not enough memory"));
    // Closing works only with no claims left, so this shows that a failed open holds on to none.
    EXPECT_TRUE(device.close()); // nothing was claimed
}

// An open device with an open control and an open interface.
struct OpenPrinter : FakePrinter {
    // The FakePrinter base is built first, so the service is installed before the device opens.
    // The device must be open before the other two can claim it.
    OpenPrinter() : device(FoundRecord()), control(device), bulk(device)
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(device.open(), VUSBResult::SUCCESS);
        EXPECT_EQ(control.open(), VUSBResult::SUCCESS);
        EXPECT_EQ(bulk.open(), VUSBResult::SUCCESS);
    }
    // Declaration order matters: members are destroyed in reverse, so bulk and control go before
    // the device they claim, and the base with its service goes last.
    VUSBDevice device;
    VUSBDeviceControl control;
    VUSBInterface bulk;
};

TEST(USBDeviceControl, CarriesDeviceToHostRequestsThroughThePrintingControls)
{
    OpenPrinter printer;
    printer.fake.onTransfer = [](const Request&) {
        return Reply{0, {1, 2, 3, 4}, std::nullopt, Completion::InWait, 0};
    };
    std::uint8_t data[16] = {};
    // Starts at a value no call here produces, so the 0 after the refused transfer proves that it
    // was written.
    std::uint16_t transferred = 99;

    // The top bit of the request type gives the direction. 0x41 has it clear, host to device, and
    // is refused with PIPE; 0xC1 has it set, but a length of 0 succeeds with nothing to fetch.
    EXPECT_EQ(printer.control.controlTransfer(0x41, 1, 0, 0, data, 16, 100, transferred), VUSBResult::PIPE);
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(printer.control.controlTransfer(0xC1, 1, 0x1234, 0x5678, data, 0, 100, transferred),
              VUSBResult::SUCCESS);
    EXPECT_TRUE(printer.fake.requests.empty()); // neither was sent

    // 0xC1 is a vendor request and travels as the vendor command. Its input is the request byte,
    // then value and index, high byte first: 0x49, 0x0102 and 0x0304 become 49 01 02 03 04.
    EXPECT_EQ(printer.control.controlTransfer(0xC1, 0x49, 0x0102, 0x0304, data, 16, 100, transferred),
              VUSBResult::SUCCESS);
    // 16 bytes were asked for and 4 came: a short answer is a success, and only the count tells
    // how much of the buffer is valid.
    EXPECT_EQ(transferred, 4);
    EXPECT_EQ(data[3], 4);
    // 0xA1 is a class request, and request 0 of the printer class asks for the device identifier,
    // so it takes the dedicated identifier control instead of the vendor one.
    EXPECT_EQ(printer.control.controlTransfer(0xA1, 0, 0, 0, data, 8, 100, transferred), VUSBResult::SUCCESS);
    ASSERT_EQ(printer.fake.requests.size(), 2u);
    EXPECT_EQ(printer.fake.requests[0].call, FakeUsb::Call::VendorGetCommand);
    EXPECT_EQ(printer.fake.requests[0].input, (std::vector<std::uint8_t>{0x49, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(printer.fake.requests[0].length, 16u);
    EXPECT_TRUE(printer.fake.requests[0].overlapped);
    EXPECT_EQ(printer.fake.requests[1].call, FakeUsb::Call::GetDeviceId);
    EXPECT_EQ(printer.fake.requests[1].control, Platform::Usb::IdControl::UsbPrintGet1284Id);
    EXPECT_EQ(printer.fake.requests[1].length, 8u);
    // One wait per request sent, each with the caller's time-out; the two transfers that were not
    // sent never waited.
    EXPECT_EQ(printer.fake.waits, (std::vector<std::uint32_t>{100, 100}));

    VUSBDevice closed(FoundRecord());
    VUSBDeviceControl notOpen(closed);
    EXPECT_EQ(notOpen.controlTransfer(0xC1, 1, 0, 0, data, 16, 100, transferred), VUSBResult::MISUSE);
}

// The wait for an overlapped operation, through a control transfer.
TEST(USBWait, EndsAsTheOperationEnds)
{
    struct Case {
        const char* name;
        Completion completion;
        std::uint32_t result;
        VUSBResult expected;
        std::uint16_t transferred;
        bool dataArrives;
        bool cancels;
        const char* logged; // the control's failure line, or null
    };
    // The case that ends while being cancelled matters most: the time-out has passed and CancelIo
    // was called, yet the operation finished with its data, so the result is SUCCESS with 3 bytes
    // and not TIMEOUT.
    const Case cases[] = {
        {"completed at once", Completion::AtOnce, 0, VUSBResult::SUCCESS, 3, true, false, nullptr},
        {"failed at once", Completion::AtOnce, 23, VUSBResult::PIPE, 0, false, false,
         "[ERROR] VUSBDeviceControlImpl::controlTransfer: error 0x17: Stall"},
        {"ends in the wait", Completion::InWait, 0, VUSBResult::SUCCESS, 3, true, false, nullptr},
        {"ends in the wait with an error", Completion::InWait, 31, VUSBResult::IO_ERROR, 0, false, false,
         "[ERROR] VUSBDeviceControlImpl::controlTransfer: error 0x1F: "},
        {"times out and is cancelled", Completion::TimesOut, 0, VUSBResult::TIMEOUT, 0, false, true, nullptr},
        {"ends while it is cancelled", Completion::EndsInCancel, 0, VUSBResult::SUCCESS, 3, true, true, nullptr},
        {"the wait fails", Completion::WaitFails, 6, VUSBResult::UNKNOWN, 0, false, false,
         "[ERROR] VUSBDeviceControlImpl::controlTransfer: error 0x6: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh printer for each case keeps the waits and CancelIo counts from adding up across
        // cases.
        OpenPrinter printer;
        // Only error 23 has a text, so the lines for 31 and 6 end after the colon and space.
        printer.fake.errorTexts[23] = u"Stall.";
        const Case current = c;
        printer.fake.onTransfer = [current](const Request&) {
            // The reply scripts the same three bytes in every case, including the failing ones,
            // where the count and the buffer are still expected to stay 0.
            return Reply{current.result, {7, 8, 9}, std::nullopt, current.completion, 0};
        };
        // Capture starts after the opens, so the empty-log check covers the transfer alone.
        LogCapture log("VF_USB_SDK");
        std::uint8_t data[8] = {};
        std::uint16_t transferred = 0;
        EXPECT_EQ(printer.control.controlTransfer(0xC1, 2, 0, 0, data, 8, 40, transferred), c.expected);
        EXPECT_EQ(transferred, c.transferred);
        EXPECT_EQ(data[0], c.dataArrives ? 7 : 0);
        EXPECT_EQ(printer.fake.count("CancelIo"), c.cancels ? 1 : 0);
        if (c.cancels) {
            // Cancelled, then waited for without limit, so nothing is written after the return.
            EXPECT_EQ(printer.fake.waits, (std::vector<std::uint32_t>{40, Platform::Usb::Infinite}));
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.hasLine(0, c.logged)) << c.logged;
        } else {
            EXPECT_TRUE(log.lines().empty()); // a time-out is not logged by the control
        }
    }
}

TEST(USBWait, AnAbortWithoutATimeOutIsAnIoError)
{
    OpenPrinter printer;
    // The abort arrives within the 40 allowed and without a cancel by the control, so it goes
    // through the ordinary mapping, 995 to IO_ERROR. TIMEOUT is kept for a wait that really ran
    // out.
    printer.fake.onTransfer = [](const Request&) { return Reply{995, {}, std::nullopt, Completion::InWait, 0}; };
    std::uint8_t data[8] = {};
    std::uint16_t transferred = 0;
    EXPECT_EQ(printer.control.controlTransfer(0xC1, 2, 0, 0, data, 8, 40, transferred), VUSBResult::IO_ERROR);
}

TEST(USBInterface, ReadsOnePieceOfAtMost4096Bytes)
{
    OpenPrinter printer;
    printer.fake.onTransfer = [](const Request& request) {
        // The fake fills whatever length it is asked for, so the 4096 bytes read come from the
        // limit on the request and not from a short answer.
        return Reply{0, std::vector<std::uint8_t>(request.length, 0x5A), std::nullopt, Completion::InWait, 0};
    };
    std::vector<std::uint8_t> buffer(8192, 0);
    std::uint32_t read = 0;
    EXPECT_EQ(printer.bulk.bulkRead(buffer.data(), 8192, 100, read), VUSBResult::SUCCESS);
    // A read is not repeated to fill the buffer: of 8192 bytes wanted, the first 4096 arrive and
    // the rest stays untouched. A caller that wants more must call again.
    EXPECT_EQ(read, 4096u);
    EXPECT_EQ(buffer[4095], 0x5A);
    EXPECT_EQ(buffer[4096], 0);
    ASSERT_EQ(printer.fake.requests.size(), 1u);
    EXPECT_EQ(printer.fake.requests[0].length, 4096u);

    // A zero-length read succeeds without a request, but still resets the count left by the
    // previous read.
    EXPECT_EQ(printer.bulk.bulkRead(buffer.data(), 0, 100, read), VUSBResult::SUCCESS);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(printer.fake.requests.size(), 1u);
}

TEST(USBInterface, ReadFailuresAreLogged)
{
    struct Case {
        Completion completion;
        std::uint32_t result;
        VUSBResult expected;
        const char* line;
    };
    // Unlike the control, the interface logs a time-out too, with a line that carries no error
    // number.
    const Case cases[] = {
        {Completion::TimesOut, 0, VUSBResult::TIMEOUT, "[ERROR] VUSBInterfaceImpl::bulkRead: timed out"},
        {Completion::AtOnce, 31, VUSBResult::IO_ERROR, "[ERROR] VUSBInterfaceImpl::bulkRead: error 0x1F: Broken"},
    };
    for (const Case& c : cases) {
        OpenPrinter printer;
        printer.fake.errorTexts[31] = u"Broken.\r\n";
        const Case current = c;
        printer.fake.onTransfer = [current](const Request&) {
            return Reply{current.result, {1}, std::nullopt, current.completion, 0};
        };
        LogCapture log("VF_USB_SDK");
        std::uint8_t buffer[16] = {};
        // The count starts at 9 to show that a failed read sets it to 0.
        std::uint32_t read = 9;
        EXPECT_EQ(printer.bulk.bulkRead(buffer, 16, 50, read), c.expected);
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_TRUE(log.hasLine(0, c.line)) << c.line;
    }
}

TEST(USBInterface, WritesInPiecesOf4096BytesWithinOneTimeOut)
{
    OpenPrinter printer;
    printer.fake.onTransfer = [](const Request&) { return Reply{0, {}, std::nullopt, Completion::InWait, 0}; };
    std::vector<std::uint8_t> data(10000);
    // The byte values wrap after 255, so a piece taken a few bytes off its place would show in the
    // comparison of the joined data.
    std::iota(data.begin(), data.end(), 0);
    std::uint32_t written = 0;
    EXPECT_EQ(printer.bulk.bulkWrite(data.data(), 10000, 60000, written), VUSBResult::SUCCESS);
    EXPECT_EQ(written, 10000u);
    ASSERT_EQ(printer.fake.requests.size(), 3u);
    std::vector<std::uint8_t> joined;
    // 10000 = 4096 + 4096 + 1808; the last piece is sent at its own length, without padding.
    const std::uint32_t pieces[] = {4096, 4096, 1808};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(printer.fake.requests[i].length, pieces[i]);
        joined.insert(joined.end(), printer.fake.requests[i].input.begin(), printer.fake.requests[i].input.end());
    }
    EXPECT_EQ(joined, data);
    // The first piece waits the whole time-out, later ones what is left of it.
    ASSERT_EQ(printer.fake.waits.size(), 3u);
    EXPECT_EQ(printer.fake.waits[0], 60000u);
    // Only an upper bound is checked, because the pieces may finish so fast that no measurable
    // time has passed.
    EXPECT_LE(printer.fake.waits[2], 60000u);
}

TEST(USBInterface, AWriteCutByItsTimeOutReportsTheBytesAccepted)
{
    OpenPrinter printer;
    // Captured by reference, so the count carries over from one piece to the next within the same
    // write.
    int piece = 0;
    printer.fake.onTransfer = [&piece](const Request&) {
        // The second piece is half taken when the time-out ends it.
        return ++piece == 1 ? Reply{0, {}, std::nullopt, Completion::InWait, 0}
                            : Reply{0, {}, 2000u, Completion::TimesOut, 0};
    };
    LogCapture log("VF_USB_SDK");
    std::vector<std::uint8_t> data(10000, 1);
    std::uint32_t written = 0;
    EXPECT_EQ(printer.bulk.bulkWrite(data.data(), 10000, 60000, written), VUSBResult::TIMEOUT);
    // The count holds the complete first piece plus the part of the second that was taken, 6096 of
    // 10000 bytes. A caller needs this to know where the data stopped.
    EXPECT_EQ(written, 4096u + 2000u);
    EXPECT_TRUE(log.hasLine(0, "[ERROR] VUSBInterfaceImpl::bulkWrite: timed out"));

    // A second fake with its own open printer, so the failure at once is recorded apart from the
    // time-out above.
    OpenPrinter failing;
    failing.fake.errorTexts[170] = u"Busy";
    failing.fake.onTransfer = [](const Request&) { return Reply{170, {}, std::nullopt, Completion::AtOnce, 0}; };
    LogCapture failLog("VF_USB_SDK");
    // A stale 5 shows that a write failing on its first piece reports 0 bytes.
    written = 5;
    EXPECT_EQ(failing.bulk.bulkWrite(data.data(), 10, 100, written), VUSBResult::BUSY);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(failLog.hasLine(0, "[ERROR] VUSBInterfaceImpl::bulkWrite: error 0xAA: Busy"));

    VUSBDevice closed(FoundRecord());
    VUSBInterface notOpen(closed);
    // Being open is required for a write with data; on an open interface a write of length 0 is a
    // plain success.
    EXPECT_EQ(notOpen.bulkWrite(data.data(), 10, 100, written), VUSBResult::MISUSE);
    EXPECT_EQ(printer.bulk.bulkWrite(data.data(), 0, 100, written), VUSBResult::SUCCESS);
    EXPECT_EQ(written, 0u);
}

} // namespace
