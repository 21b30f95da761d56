// The USB device record shared by every copy, the common USB record that carries it, and the
// extended device identifier read through a vendor request.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Cmn/Common/VUSBDeviceInfo.h"
#include "Cmn/USBSDK/VUSBDeviceRecord.h"
#include "Win/USBSDK/VUSBExtendedDeviceId.h"
#include "tests/Startup/LogCapture.h"
#include "tests/USBSDK/UsbTestSupport.h"

namespace {

using namespace VeltrixFramework;
using Common::VString;
using Common::USB::VUSBDeviceInfo;
using StartupTest::LogCapture;
using USBSDK::VUSBDeviceRecord;
using USBSDK::VUSBResult;
using UsbTest::FakePrinter;
using UsbTest::FoundRecord;

// Checks what a reset empties. The misc info map and the extended identifier are left out because
// they survive a reset, as the copy test below checks on its own.
void ExpectIdentityCleared(const VUSBDeviceRecord& record)
{
    const auto& info = record.getDeviceInfo();
    EXPECT_EQ(info.vendorId, 0);
    EXPECT_EQ(info.productId, 0);
    EXPECT_TRUE(info.serialNumber.isEmpty());
    EXPECT_TRUE(info.product.isEmpty());
    EXPECT_TRUE(info.manufacturer.isEmpty());
    EXPECT_EQ(info.configurationCount, 0);
    EXPECT_TRUE(record.getIEEE1284Id().isEmpty());
    EXPECT_TRUE(record.getDevicePath().isEmpty());
    EXPECT_FALSE(record.isFound());
    EXPECT_FALSE(record.isOperable());
}

TEST(USBDeviceRecord, EmptyRecordsAnswerTheEmptyConstants)
{
    // Being const, the record also shows that these accessors can be called without changing it.
    const VUSBDeviceRecord fresh;
    EXPECT_FALSE(fresh.isFound());
    EXPECT_FALSE(fresh.isOperable());
    EXPECT_TRUE(fresh.getDevicePath().isEmpty());
    EXPECT_TRUE(fresh.getMiscInfo().empty());
    EXPECT_TRUE(fresh.extendedDeviceId.isEmpty());

    // Without an implementation object at all: the accessors still answer, reset does nothing.
    VUSBDeviceRecord none{Common::VSP<USBSDK::Inner::VUSBDeviceInfoImpl>()};
    EXPECT_FALSE(none.isFound());
    EXPECT_FALSE(none.isOperable());
    EXPECT_TRUE(none.getIEEE1284Id().isEmpty());
    EXPECT_TRUE(none.getMiscInfo().empty());
    // Reading a field through getDeviceInfo works although there is no object behind the record,
    // so a caller need not test for one before this access.
    EXPECT_EQ(none.getDeviceInfo().vendorId, 0);
    none.reset();
    EXPECT_FALSE(none.isFound());
}

TEST(USBDeviceRecord, AResetThroughACopyClearsEveryCopyButKeepsMapAndExtendedId)
{
    VUSBDeviceRecord original = FoundRecord();
    original.extendedDeviceId = u"EXT-1";
    ASSERT_TRUE(original.isFound());
    ASSERT_TRUE(original.isOperable());

    VUSBDeviceRecord copy(original);
    // Built empty first so that the next line is an assignment and not a copy construction; both
    // ways of copying have to end up on the same shared device data.
    VUSBDeviceRecord assigned;
    assigned = original;
    EXPECT_TRUE(copy.extendedDeviceId.equals(u"EXT-1"));
    copy.extendedDeviceId = u"EXT-2"; // each value keeps its own text

    // The reset goes through one copy, and the other two records are inspected. They can only be
    // cleared if all three refer to one object.
    copy.reset();
    ExpectIdentityCleared(original);
    ExpectIdentityCleared(assigned);
    // The extended identifier belongs to each record and not to the shared data, so the copy's
    // change to EXT-2 did not reach the original, and the reset cleared neither text.
    EXPECT_TRUE(original.extendedDeviceId.equals(u"EXT-1"));
    EXPECT_TRUE(copy.extendedDeviceId.equals(u"EXT-2"));
    // The size is asserted first because begin() may not be dereferenced on an empty map. The
    // entry itself sits in the shared data and is kept by the reset.
    ASSERT_EQ(original.getMiscInfo().size(), 1u);
    EXPECT_TRUE(original.getMiscInfo().begin()->second.text.equals(u"USB"));
}

TEST(USBDeviceRecord, MiscInfoIsOrderedByCodeUnits)
{
    USBSDK::VUSBMiscInfoMap map;
    // Naming a key through operator[] is enough to insert it with a default value; only the order
    // of the keys matters here.
    map[VString(u"Port Number")];
    map[VString(u"Host controller")];
    map[VString(u"Base Name")];
    map[VString(u"base name")];
    std::vector<std::string> order;
    for (const auto& [name, value] : map) {
        // The first letters decide: B is 0x42, H 0x48, P 0x50 and b 0x62. "Base Name" and "base
        // name" therefore stay two separate entries, at opposite ends of the map.
        order.push_back(UsbTest::Narrow(name.c_str()));
    }
    // Upper-case letters sort before lower-case ones: no case folding.
    EXPECT_EQ(order, (std::vector<std::string>{"Base Name", "Host controller", "Port Number", "base name"}));
}

TEST(USBDeviceInfo, IsBuiltFromARecordAndItsSettersResetTheSharedRecord)
{
    VUSBDeviceRecord found = FoundRecord(u"MFG:Acme;MDL:P5;");
    found.extendedDeviceId = u"X1";
    const VUSBDeviceInfo info(found);
    EXPECT_EQ(info.getVendorId(), 0x04B8);
    EXPECT_EQ(info.getProductId(), 0x0005);
    EXPECT_TRUE(info.getName().equals(u"Printer 5"));
    EXPECT_TRUE(info.getDevicePath().equals(UsbTest::PrinterPath));
    EXPECT_TRUE(info.getSerialNumber().equals(u"SN01"));
    EXPECT_TRUE(info.getManufacturer().equals(u"Acme"));
    EXPECT_TRUE(info.getDeviceId().equals(u"MFG:Acme;MDL:P5;"));
    EXPECT_EQ(info.getPortMode(), 0u);
    EXPECT_EQ(info.getSpareNumber(), 1u);
    // The carried record includes the extended identifier as it was when the information was
    // built, so it has to be set before this point.
    EXPECT_TRUE(info.getRecord().extendedDeviceId.equals(u"X1"));

    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas in the table capture nothing.
        void (*change)(VUSBDeviceInfo&);
    };
    const Case cases[] = {
        {"product id", [](VUSBDeviceInfo& r) { r.setProductId(7); }},
        {"vendor id", [](VUSBDeviceInfo& r) { r.setVendorId(7); }},
        {"name", [](VUSBDeviceInfo& r) { r.setName(VString(u"Other")); }},
        {"name text", [](VUSBDeviceInfo& r) { r.setName(u"Other"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own record: the setter resets the data shared by all holders, and a
        // record used twice would already be cleared. The record named found above is untouched by
        // this loop for the same reason.
        VUSBDeviceRecord record = FoundRecord();
        const VUSBDeviceInfo first(record);
        VUSBDeviceInfo copy(first);
        // The setter runs on the copy alone, yet first and record both lose their device data,
        // because all of them share it.
        c.change(copy);
        EXPECT_FALSE(first.getRecord().isFound());
        EXPECT_FALSE(record.isFound());
        EXPECT_TRUE(record.getDevicePath().isEmpty());
        // The record's own copies of the texts stay: only the shared device record is reset.
        EXPECT_TRUE(first.getDevicePath().equals(UsbTest::PrinterPath));
    }

    VUSBDeviceInfo self(found);
    VUSBDeviceInfo& alias = self;
    // Assigning an object to itself must not drop or reset the shared record on the way.
    self = alias;
    EXPECT_TRUE(self.getRecord().isFound());
}

// --- Extended device identifier ---

TEST(FillExtendedDeviceID, AsksOnlyDevicesWhoseCommandListHoldsExt)
{
    struct Case {
        const char16_t* identifier;
        bool asks;
    };
    // EXT has to be a whole item of the CMD list, in either letter case: "PCL,ext" qualifies,
    // while EXTRA does not. An identifier without a CMD field, or an empty one, counts as not
    // supporting the request.
    const Case cases[] = {
        {u"MFG:Acme;CMD:PCL,ext;", true},
        {u"CMD:EXT;MDL:P5;", true},
        {u"MFG:Acme;CMD:EXTRA;", false},
        {u"MFG:Acme;MDL:P5;", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(UsbTest::Narrow(c.identifier));
        FakePrinter printer;
        printer.fake.onTransfer = [](const FakeUsb::Request&) {
            // The zero after "EXT1" ends the text, so the Z behind it must not show up in the
            // record.
            return FakeUsb::Reply{0, {'E', 'X', 'T', '1', 0, 'Z'}, std::nullopt, FakeUsb::Completion::AtOnce, 0};
        };
        LogCapture log("USB_SDK");
        VUSBDeviceRecord record = FoundRecord(c.identifier);
        const VUSBResult result = USBSDK::Inner::FillExtendedDeviceID(record);
        if (c.asks) {
            EXPECT_EQ(result, VUSBResult::SUCCESS);
            EXPECT_TRUE(record.extendedDeviceId.equals(u"EXT1"));
            ASSERT_EQ(printer.fake.requests.size(), 1u);
            const FakeUsb::Request& request = printer.fake.requests[0];
            EXPECT_EQ(request.call, FakeUsb::Call::VendorGetCommand);
            EXPECT_EQ(request.input, (std::vector<std::uint8_t>{0xE0, 0x01, 0x00, 0x00, 0x00}));
            EXPECT_EQ(request.length, 255u);
        } else {
            EXPECT_EQ(result, VUSBResult::NOT_SUPPORTED);
            EXPECT_TRUE(log.hasLine(30000, "Extended device ID cmd is not supported by device"));
            // The decision is made from the identifier text alone; an unsupported device is not
            // even opened.
            EXPECT_TRUE(printer.fake.opens.empty());
            EXPECT_TRUE(record.extendedDeviceId.isEmpty());
        }
        EXPECT_EQ(printer.fake.openHandles(), 0);
        EXPECT_EQ(printer.fake.openEvents(), 0);
    }
}

TEST(FillExtendedDeviceID, ReadsNoMoreThanTheReplyBuffer)
{
    FakePrinter printer;
    printer.fake.onTransfer = [](const FakeUsb::Request&) {
        // Offers 300 bytes without a zero among them to a request for 255. The text must then stop
        // at 255 characters by the buffer's size, since no terminator stops it.
        return FakeUsb::Reply{0, std::vector<std::uint8_t>(300, 'A'), std::nullopt, FakeUsb::Completion::AtOnce, 0};
    };
    VUSBDeviceRecord record = FoundRecord();
    EXPECT_EQ(USBSDK::Inner::FillExtendedDeviceID(record), VUSBResult::SUCCESS);
    EXPECT_EQ(record.extendedDeviceId.length(), 255u);
}

TEST(FillExtendedDeviceID, FailuresLeaveTheRecordAsItWas)
{
    struct Case {
        const char* name;
        const char* failCall; // a call of the fake that fails, or null
        std::uint32_t error;
        FakeUsb::Completion completion;
        VUSBResult expected;
        const char* message; // at its level
        int level;
    };
    // The rows follow the order of the work: opening the device, creating the event for the
    // control, then the request itself. Each stage has its own result and message, and the
    // time-out is logged at the lower level, 30000.
    const Case cases[] = {
        {"device does not open", "CreateFile", 5, FakeUsb::Completion::AtOnce, VUSBResult::NOT_FOUND,
         "Cannot open device: NOT_FOUND", 40000},
        {"no event for the control", "CreateEvent", 8, FakeUsb::Completion::AtOnce, VUSBResult::UNKNOWN,
         "Cannot open device control: UNKNOWN", 40000},
        {"request times out", nullptr, 0, FakeUsb::Completion::TimesOut, VUSBResult::TIMEOUT,
         "Cannot get external device ID: TIMEOUT", 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrinter printer;
        if (c.failCall != nullptr) {
            printer.fake.fail(c.failCall, c.error);
        }
        const FakeUsb::Completion completion = c.completion;
        printer.fake.onTransfer = [completion](const FakeUsb::Request&) {
            // The reply carries text even in the time-out row, so a record that took it over would
            // read "X" instead of "before".
            return FakeUsb::Reply{0, {'X', 0}, std::nullopt, completion, 0};
        };
        LogCapture log("USB_SDK");
        VUSBDeviceRecord record = FoundRecord();
        record.extendedDeviceId = u"before";
        EXPECT_EQ(USBSDK::Inner::FillExtendedDeviceID(record), c.expected);
        EXPECT_TRUE(log.hasLine(c.level, c.message)) << c.message;
        EXPECT_TRUE(record.extendedDeviceId.equals(u"before"));
        // In the event and time-out rows the device was already open, so this checks that the
        // early exits close it too.
        EXPECT_EQ(printer.fake.openHandles(), 0);
    }
    // The time-out of the request is 250 ms.
    FakePrinter printer;
    printer.fake.onTransfer = [](const FakeUsb::Request&) {
        return FakeUsb::Reply{0, {}, std::nullopt, FakeUsb::Completion::TimesOut, 0};
    };
    VUSBDeviceRecord record = FoundRecord();
    USBSDK::Inner::FillExtendedDeviceID(record);
    // Asserted because the next line reads the first wait, which exists only if the request was
    // waited for.
    ASSERT_FALSE(printer.fake.waits.empty());
    EXPECT_EQ(printer.fake.waits[0], 250u);
}

} // namespace
