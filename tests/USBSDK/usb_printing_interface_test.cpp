// The printing interface lookup over the scripted service: from a port's driver key to the
// device instance, its printing interface, the interface's registry values and its IEEE 1284
// identifier.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win/USBSDK/VUSBPrintingInterface.h"
#include "tests/Startup/LogCapture.h"
#include "tests/USBSDK/UsbTestSupport.h"

namespace {

using namespace VeltrixFramework;
using Common::VString;
using FakeUsb::Completion;
using FakeUsb::Reply;
using FakeUsb::Request;
using StartupTest::LogCapture;
using USBSDK::VUSBMiscInfoMap;
using USBSDK::VUSBMiscInfoValue;
namespace Inner = USBSDK::Inner;
namespace Usb = Platform::Usb;

// Level number handed to hasLine for the failure lines expected below. The tests also run with
// captures that must stay empty, so a new log line at another level can still break them.
constexpr int Error = 40000;

// Builds a bare node with no interface and no registry values; callers add those before handing it
// to addNode. With driver left null the field keeps its default, which is how the tree gets its
// device without a driver key.
FakeUsb::Node Device(const char16_t* instanceId, const char16_t* driver = nullptr)
{
    FakeUsb::Node node;
    node.instanceId = instanceId;
    if (driver != nullptr) {
        node.driver = driver;
    }
    return node;
}

// A tree: a plain device, a printer with its interface on itself, a composite device whose
// printing interface is a child interface, and a device whose driver property cannot be read.
struct Tree {
    // The tree is rebuilt for each table row in the tests below, so a failure or value scripted
    // for one row cannot reach the next. The order of the addNode calls matters, because tests
    // address nodes by index.
    Tree() : scope(fake)
    {
        fake.addNode(Device(u"USB\\ROOT_HUB30\\1", u"{36fc9e60}\\0001"));
        // Second node added, so fake.node(1) in the tests below means this printer. A node
        // inserted before it would send their keyError and value edits to another device.
        FakeUsb::Node printer = Device(u"USB\\VID_04B8&PID_0005\\SN01", u"{36fc9e60}\\0002");
        printer.interfaceKind = Usb::ListKind::PrintInterfaces;
        printer.interfacePath = u"\\\\?\\usb#vid_04b8&pid_0005#sn01#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
        printer.values[u"Port Number"] = FakeUsb::Dword(1);
        printer.values[u"Base Name"] = FakeUsb::Text(u"USB");
        fake.addNode(printer);
        // addNode answers the node's index, which the child needs as its parent. The composite
        // device therefore has to be added before the child.
        const int composite =
            fake.addNode(Device(u"USB\\VID_04B8&PID_0010\\SN02", u"{36fc9e60}\\0003"));
        FakeUsb::Node child = Device(u"USB\\VID_04B8&PID_0010&MI_01\\7&1", u"{4d36e979}\\0004");
        child.parent = composite;
        child.interfaceKind = Usb::ListKind::PrintInterfaces;
        child.interfacePath = u"\\\\?\\usb#vid_04b8&pid_0010&mi_01#7&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
        // Port 2 instead of the printer's 1 lets a test tell whose registry key was read. "Base
        // Name" is left off on purpose: two tests below rely on its absence here.
        child.values[u"Port Number"] = FakeUsb::Dword(2);
        fake.addNode(child);
        // The search for a key that no node carries has to get past this device too and still end
        // in the plain "not found" answer.
        fake.addNode(Device(u"USB\\NO_DRIVER\\1"));
    }
    // Declared before scope because members are built in declaration order and destroyed in
    // reverse: the service exists before scope receives it and outlives scope.
    FakeUsb::FakeUsbService fake;
    fakes::ScopedService<Usb::Service> scope;
};

// The key ending in 0003 belongs to the third of five nodes, so the search has to pass over nodes
// that do not match, both the hub and the printer, before it can answer.
TEST(GetDeviceInstanceId, FindsTheDeviceWithTheDriverKey)
{
    Tree tree;
    VString id;
    EXPECT_EQ(Inner::GetDeviceInstanceId(VString(u"{36fc9e60}\\0003"), id), 0u);
    EXPECT_TRUE(id.equals(u"USB\\VID_04B8&PID_0010\\SN02"));
    // Checked here after a match and again after a miss, since each way out of the search has to
    // give the device list back.
    EXPECT_EQ(tree.fake.openLists(), 0);

    LogCapture log("VF_USB_SDK");
    // Exact comparison: a key in another letter case is another key.
    EXPECT_EQ(Inner::GetDeviceInstanceId(VString(u"{36FC9E60}\\0003"), id), 1u);
    EXPECT_TRUE(log.hasLine(Error, "USB GetDeviceInstanceId: driver key name '{36FC9E60}\\0003' not found"));
    EXPECT_EQ(tree.fake.openLists(), 0);
}

TEST(GetDeviceInstanceId, Failures)
{
    struct Case {
        const char* call;
        std::uint32_t error;
        const char* line;
    };
    // The error number is logged in hexadecimal, so 122 appears as 0x7A. The system text follows
    // without its final period and line break: "No memory.\r\n" becomes "No memory". Error 122 has
    // no text scripted, so its line ends right after the colon and space.
    const Case cases[] = {
        {"OpenDeviceList", 8, "USB GetDeviceInstanceId: device classes enumeration error 0x8: No memory"},
        {"GetDeviceInstanceId", 122, "USB GetDeviceInstanceId: device instance id retrieval error 0x7A: "},
    };
    for (const Case& c : cases) {
        Tree tree;
        tree.fake.errorTexts[8] = u"No memory.\r\n";
        tree.fake.fail(c.call, c.error);
        LogCapture log("VF_USB_SDK");
        VString id;
        // The answer is 1 whatever the system error was; the error number itself is visible only
        // in the log line.
        EXPECT_EQ(Inner::GetDeviceInstanceId(VString(u"{36fc9e60}\\0002"), id), 1u);
        EXPECT_TRUE(log.hasLine(Error, c.line)) << c.line;
        EXPECT_EQ(tree.fake.openLists(), 0);
    }
}

// The first row finds the interface on the device that was named, the second on the child whose
// parent is the named composite device. The port number confirms that the registry values came
// from the same node as the path: 1 from the printer, 2 from the child.
TEST(GetChildDevicePath, FindsTheInterfaceOnTheDeviceOrOnItsChild)
{
    struct Case {
        const char16_t* instanceId;
        const char16_t* path;
        std::uint64_t port;
    };
    const Case cases[] = {
        {u"USB\\VID_04B8&PID_0005\\SN01",
         u"\\\\?\\usb#vid_04b8&pid_0005#sn01#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", 1},
        {u"USB\\VID_04B8&PID_0010\\SN02",
         u"\\\\?\\usb#vid_04b8&pid_0010&mi_01#7&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", 2},
    };
    for (const Case& c : cases) {
        Tree tree;
        VString path;
        VUSBMiscInfoMap map;
        ASSERT_EQ(Inner::GetChildDevicePath(VString(c.instanceId), path, map), 0u);
        EXPECT_TRUE(path.equals(c.path));
        // The count is asserted before operator[] is used, because operator[] would insert a
        // default entry for an absent name and blur the cause of a failure.
        ASSERT_EQ(map.count(VString(u"Port Number")), 1u);
        EXPECT_EQ(map[VString(u"Port Number")].kind, VUSBMiscInfoValue::Number32);
        EXPECT_EQ(map[VString(u"Port Number")].number, c.port);
        EXPECT_EQ(tree.fake.openLists(), 0);
        // Reading the registry values opens the interface's key, so a successful lookup has a key
        // to close as well as a list.
        EXPECT_EQ(tree.fake.openKeys(), 0);
    }
    // The composite device's interface has no "Base Name": the entry is left out.
    Tree tree;
    VString path;
    VUSBMiscInfoMap map;
    Inner::GetChildDevicePath(VString(u"USB\\VID_04B8&PID_0010\\SN02"), path, map);
    EXPECT_EQ(map.count(VString(u"Base Name")), 0u);
}

TEST(GetChildDevicePath, Failures)
{
    struct Case {
        const char* call; // fails, or null
        std::uint32_t error;
        const char16_t* instanceId;
        const char* line;
    };
    // The first row scripts no failure; its instance id simply matches no node. The others break
    // the listing and the path read, with 13 logged as 0xD and 1627 as 0x65B.
    const Case cases[] = {
        {nullptr, 0, u"USB\\VID_9999\\X", "USB GetChildDevicePath: device instance id 'USB\\VID_9999\\X' not found"},
        {"OpenDeviceList", 13, u"USB\\VID_04B8&PID_0005\\SN01",
         "USB GetChildDevicePath: device interfaces enumeration error 0xD: "},
        {"GetInterfacePath", 1627, u"USB\\VID_04B8&PID_0005\\SN01",
         "USB GetChildDevicePath: device interface detail retrieval error 0x65B: "},
    };
    for (const Case& c : cases) {
        Tree tree;
        if (c.call != nullptr) {
            tree.fake.fail(c.call, c.error);
        }
        LogCapture log("VF_USB_SDK");
        VString path;
        VUSBMiscInfoMap map;
        EXPECT_EQ(Inner::GetChildDevicePath(VString(c.instanceId), path, map), 1u);
        EXPECT_TRUE(log.hasLine(Error, c.line)) << c.line;
        // Path and map start empty, so these two checks show that a failed lookup writes no
        // partial result into either.
        EXPECT_TRUE(path.isEmpty());
        EXPECT_TRUE(map.empty());
        EXPECT_EQ(tree.fake.openLists(), 0);
    }
    // A key that does not open leaves the map alone; the path is still found.
    Tree tree;
    // Error 5 hits only the opening of the printer's registry key. By then the path is known, so
    // the lookup still answers 0, and the one trace of the failure is the line logged under
    // FillMiscInfoMap.
    tree.fake.node(1).keyError = 5;
    LogCapture log("VF_USB_SDK");
    VString path;
    VUSBMiscInfoMap map;
    EXPECT_EQ(Inner::GetChildDevicePath(VString(u"USB\\VID_04B8&PID_0005\\SN01"), path, map), 0u);
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(log.hasLine(Error, "USB FillMiscInfoMap: SetupDiOpenDeviceInterfaceRegKey error 0x5: "));
}

// The conversion is exercised through GetChildDevicePath: each row replaces the printer's "Port
// Number" value and then looks at the entry that arrives in the map, if there is one.
TEST(AddMiscInfoEntry, ReadsTextsAndNumbersByTheirType)
{
    struct Case {
        const char* name;
        FakeUsb::Value value;
        bool added;
        std::uint32_t kind;
        std::uint64_t number;
        const char16_t* text;
    };
    // The first argument of Raw is the registry type. The high-bit row must stay 2147483649 in the
    // 64-bit number and not be sign-extended, and the QWORD row has a bit above the low 32 that
    // must survive. Text bytes are little-endian UTF-16: A, 0, B gives "A", while A, B without a
    // terminator gives "AB". Binary, multi-string and untyped values produce no entry.
    const std::vector<Case> cases = {
        {"REG_DWORD", FakeUsb::Dword(1), true, VUSBMiscInfoValue::Number32, 1, u""},
        {"REG_DWORD high bit", FakeUsb::Dword(0x80000001u), true, VUSBMiscInfoValue::Number32, 0x80000001u, u""},
        {"REG_DWORD_BIG_ENDIAN", FakeUsb::DwordBigEndian(1), true, VUSBMiscInfoValue::Number32, 1, u""},
        {"REG_QWORD", FakeUsb::Qword(0x100000002ull), true, VUSBMiscInfoValue::Number64, 0x100000002ull, u""},
        {"REG_SZ", FakeUsb::Text(u"1"), true, VUSBMiscInfoValue::Text, 0, u"1"},
        {"REG_EXPAND_SZ", FakeUsb::Text(u"USB", 2), true, VUSBMiscInfoValue::Text, 0, u"USB"},
        {"REG_SZ up to its first zero", FakeUsb::Raw(1, {'A', 0, 0, 0, 'B', 0}), true, VUSBMiscInfoValue::Text, 0,
         u"A"},
        {"REG_SZ without terminator", FakeUsb::Raw(1, {'A', 0, 'B', 0}), true, VUSBMiscInfoValue::Text, 0, u"AB"},
        {"empty REG_SZ", FakeUsb::Raw(1, {}), true, VUSBMiscInfoValue::Text, 0, u""},
        {"REG_BINARY", FakeUsb::Raw(3, {1, 0, 0, 0}), false, 0, 0, u""},
        {"REG_MULTI_SZ", FakeUsb::Raw(7, {'A', 0, 0, 0, 0, 0}), false, 0, 0, u""},
        {"REG_NONE", FakeUsb::Raw(0, {}), false, 0, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        tree.fake.node(1).values[u"Port Number"] = c.value;
        LogCapture log("VF_USB_SDK");
        VString path;
        VUSBMiscInfoMap map;
        ASSERT_EQ(Inner::GetChildDevicePath(VString(u"USB\\VID_04B8&PID_0005\\SN01"), path, map), 0u);
        const auto found = map.find(VString(u"Port Number"));
        // An assertion, not an expectation, because the checks below dereference the iterator,
        // which is valid only when the entry exists.
        ASSERT_EQ(found != map.end(), c.added);
        if (c.added) {
            EXPECT_EQ(found->second.kind, c.kind);
            EXPECT_EQ(found->second.number, c.number);
            EXPECT_TRUE(found->second.text.equals(c.text));
        }
        // Holds for the refused types as well: a value of an unsupported type is passed over
        // silently and does not count as a read error.
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(AddMiscInfoEntry, AValueThatKeepsGrowingIsGivenUpAfterThreeTries)
{
    // Two growths still leave the third try to succeed; three use up every try. The pair sits on
    // either side of the limit.
    for (int grows : {2, 3}) {
        SCOPED_TRACE(grows);
        Tree tree;
        FakeUsb::Value value = FakeUsb::Text(u"USB");
        value.growTimes = grows;
        tree.fake.node(1).values[u"Base Name"] = value;
        LogCapture log("VF_USB_SDK");
        VString path;
        VUSBMiscInfoMap map;
        Inner::GetChildDevicePath(VString(u"USB\\VID_04B8&PID_0005\\SN01"), path, map);
        // For 2 growths the data reads are min(2 + 1, 3) = 3, for 3 growths min(3 + 1, 3) = 3.
        // With the single read of "Port Number" the total is 4 both times, so only the map and the
        // log below tell the two cases apart.
        EXPECT_EQ(tree.fake.count("QueryKeyValue(data)"), 1 /* Port Number */ + std::min(grows + 1, 3));
        if (grows < 3) {
            ASSERT_EQ(map.count(VString(u"Base Name")), 1u);
            EXPECT_TRUE(map[VString(u"Base Name")].text.equals(u"USB"));
        } else {
            EXPECT_EQ(map.count(VString(u"Base Name")), 0u);
            EXPECT_TRUE(log.hasLine(Error, "USB AddMiscInfoEntry(Base Name): can't get value after 3 tries, giving up"));
        }
    }
}

TEST(AddMiscInfoEntry, ReadErrorsAddNothingAndPresentEntriesAreKept)
{
    // Both reads, the one for the size and the one for the data, report a failure with the same
    // text, and the error number has no 0x prefix here.
    const std::pair<const char*, const char*> cases[] = {
        {"QueryKeyValue(size)", "USB AddMiscInfoEntry(Port Number): RegQueryValueEx error 6"},
        {"QueryKeyValue(data)", "USB AddMiscInfoEntry(Port Number): RegQueryValueEx error 6"},
    };
    for (const auto& [call, line] : cases) {
        Tree tree;
        // The last argument limits the failure to one call. "Port Number" is read first and loses
        // its entry, while "Base Name" is read afterwards and still arrives.
        tree.fake.fail(call, 6, 1);
        LogCapture log("VF_USB_SDK");
        VString path;
        VUSBMiscInfoMap map;
        Inner::GetChildDevicePath(VString(u"USB\\VID_04B8&PID_0005\\SN01"), path, map);
        EXPECT_EQ(map.count(VString(u"Port Number")), 0u);
        EXPECT_EQ(map.count(VString(u"Base Name")), 1u);
        EXPECT_TRUE(log.hasLine(Error, line));
    }
    // A missing value logs its error too.
    {
        Tree tree;
        LogCapture log("VF_USB_SDK");
        VString path;
        VUSBMiscInfoMap map;
        // The child interface of this composite device has only a port number, so the query for
        // "Base Name" answers error 2, the system's code for something not found.
        Inner::GetChildDevicePath(VString(u"USB\\VID_04B8&PID_0010\\SN02"), path, map);
        EXPECT_TRUE(log.hasLine(Error, "USB AddMiscInfoEntry(Base Name): RegQueryValueEx error 2"));
    }
    Tree tree;
    VString path;
    VUSBMiscInfoMap map;
    // Seeds the entry before the lookup. The registry says 1, so finding 42 afterwards shows that
    // an entry already in the map wins over the value read.
    map[VString(u"Port Number")].number = 42;
    Inner::GetChildDevicePath(VString(u"USB\\VID_04B8&PID_0005\\SN01"), path, map);
    EXPECT_EQ(map[VString(u"Port Number")].number, 42u);
}

// --- The identifier ---

std::vector<std::uint8_t> Identifier(const std::string& text)
{
    // The length counts its own two bytes and is stored high byte first. A text of 98 characters
    // gives 100, bytes 00 64; one of 398 gives 400, bytes 01 90, where the second cast keeps just
    // the low byte.
    const std::size_t length = text.size() + 2;
    std::vector<std::uint8_t> bytes(length);
    bytes[0] = static_cast<std::uint8_t>(length >> 8);
    bytes[1] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[i + 2] = static_cast<std::uint8_t>(text[i]);
    }
    return bytes;
}

// Makes a text of exactly the given length for lengths of 29 and up: the start has 28 characters,
// letters fill up to length - 1, and a semicolon closes it. Fields(98) has 69 letters between
// them. A smaller length would still give 29 characters.
std::string Fields(std::size_t length)
{
    std::string text = "MFG:Acme;MDL:P5;CMD:PCL;DES:";
    while (text.size() < length - 1) {
        // The letter depends on the position, starting with 'c' at index 28, so text that comes
        // back shifted or cut short no longer matches.
        text.push_back(static_cast<char>('a' + text.size() % 26));
    }
    text.push_back(';');
    return text;
}

// The reply holds the raw bytes including any length prefix; the expected text is UTF-8 and is
// converted before the comparison.
struct IdCase {
    const char* name;
    std::vector<std::uint8_t> reply;
    std::string expected;
};

TEST(GetDeviceId, DecodesTheTextBehindTheLengthPrefix)
{
    // The prefix is skipped but does not bound the text: 0x7FFF and 0x0003 in front of the same
    // six characters both give "MFG:A;". What ends the text is the reply's end or a zero byte.
    // Invalid UTF-8 drops the whole text instead of keeping the valid start. In the 200-byte row
    // the low length byte, 0xC8, has its high bit set.
    const std::vector<IdCase> cases = {
        {"100 bytes", Identifier(Fields(98)), Fields(98)},
        {"200 bytes (low length byte 0xC8)", Identifier(Fields(198)), Fields(198)},
        {"400 bytes (0x01 0x90)", Identifier(Fields(398)), Fields(398)},
        {"00 4A", Identifier("MFG:Acme;MDL:Printer 5 with a long enough name;CMD:PCL,EXT;CLS:PRINTER;"),
         "MFG:Acme;MDL:Printer 5 with a long enough name;CMD:PCL,EXT;CLS:PRINTER;"},
        {"prefix larger than the reply", {0x7F, 0xFF, 'M', 'F', 'G', ':', 'A', ';'}, "MFG:A;"},
        {"prefix smaller than the reply", {0x00, 0x03, 'M', 'F', 'G', ':', 'A', ';'}, "MFG:A;"},
        {"ends at a zero byte", {0x00, 0x08, 'M', 'D', 'L', 0, 'X', 'Y'}, "MDL"},
        {"UTF-8 text", {0x00, 0x09, 'M', 'D', 'L', ':', 0xC3, 0xA9, ';'}, "MDL:\xC3\xA9;"},
        {"invalid UTF-8", {0x00, 0x08, 'M', 'D', 'L', ':', 0xC3, ';'}, ""},
        {"prefix only", {0x00, 0x02}, ""},
        {"one byte", {0x00}, ""},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        UsbTest::FakePrinter printer;
        const std::vector<std::uint8_t> reply = c.reply;
        printer.fake.onTransfer = [reply](const Request& request) {
            if (request.call == FakeUsb::Call::QueryDeviceIdSize) {
                // Answers a size of 4096, larger than any reply in the table, so the size of the
                // read does not shorten the text.
                return Reply{0, {}, std::nullopt, Completion::AtOnce, 4096};
            }
            return Reply{0, reply, std::nullopt, Completion::AtOnce, 0};
        };
        // Starts with old text so that the rows expecting an empty identifier prove it was
        // overwritten. Those rows still answer 0: an undecodable reply is not a failure of the
        // call.
        VString identifier(u"old");
        EXPECT_EQ(Inner::GetDeviceId(VString(UsbTest::PrinterPath), identifier), 0u);
        std::u16string expected;
        VString decoded;
        decoded.assignFromUtf8(c.expected.data(), c.expected.size());
        EXPECT_TRUE(identifier.equals(decoded)) << UsbTest::Narrow(identifier.c_str());
        EXPECT_EQ(printer.fake.openHandles(), 0);
    }
}

TEST(GetDeviceId, SizesTheReadByTheSizeQuery)
{
    struct Case {
        const char* name;
        std::uint32_t sizeResult;
        std::uint32_t size;
        std::optional<std::uint32_t> count;
        std::uint32_t asked;
    };
    // A usable answer sets the read size directly, 600 in the first row. A failed query, or one
    // that succeeds but returns no bytes, falls back to 255. An answer of 0xFFFFFFFF is cut to
    // 0xFFFF, the largest number a two-byte prefix can express.
    const Case cases[] = {
        {"answered", 0, 600, std::nullopt, 600},
        {"unanswered", 1, 600, std::nullopt, 255},
        {"empty answer", 0, 600, 0u, 255},
        {"capped", 0, 0xFFFFFFFFu, std::nullopt, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbTest::FakePrinter printer;
        const Case current = c;
        printer.fake.onTransfer = [current](const Request& request) {
            if (request.call == FakeUsb::Call::QueryDeviceIdSize) {
                return Reply{current.sizeResult, {}, current.count, Completion::AtOnce, current.size};
            }
            return Reply{0, Identifier("MFG:A;"), std::nullopt, Completion::AtOnce, 0};
        };
        VString identifier;
        EXPECT_EQ(Inner::GetDeviceId(VString(UsbTest::PrinterPath), identifier), 0u);
        EXPECT_TRUE(identifier.equals(u"MFG:A;"));
        // The size query comes first and the read second; the assertion guards the index 1 used
        // below.
        ASSERT_EQ(printer.fake.requests.size(), 2u);
        EXPECT_EQ(printer.fake.requests[1].length, c.asked);
        // The identifier is read with no sharing and without overlapped I/O.
        EXPECT_EQ(printer.fake.opens[0].share, 0u);
        EXPECT_EQ(printer.fake.opens[0].flags, 0u);
        EXPECT_FALSE(printer.fake.requests[1].overlapped);
    }
}

TEST(GetDeviceId, TriesTheThreeControlsInTurn)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> results; // of 0x16000C, 0x220034, 0x232420
        std::vector<bool> empty;
        std::size_t asked;
        std::string expected;
    };
    // A control that succeeds with no bytes is treated like one that fails, and the next is tried.
    // The first one that returns data ends the search, so "asked" is its position. When all three
    // fail the call still answers 0, with an empty text.
    const Case cases[] = {
        {"first answers", {0, 0, 0}, {false, false, false}, 1, "MFG:A;"},
        {"first fails", {1, 0, 0}, {false, false, false}, 2, "MFG:A;"},
        {"first answers nothing", {0, 0, 0}, {true, false, false}, 2, "MFG:A;"},
        {"only the third", {1, 31, 0}, {false, false, false}, 3, "MFG:A;"},
        {"none", {1, 1, 1}, {false, false, false}, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbTest::FakePrinter printer;
        const Case current = c;
        printer.fake.onTransfer = [current](const Request& request) {
            if (request.call == FakeUsb::Call::QueryDeviceIdSize) {
                // The size query fails in every row here, but it is still a request, which
                // explains the 1 added to "asked" in the final count.
                return Reply{1, {}, std::nullopt, Completion::AtOnce, 0};
            }
            // Turns the control into an index for the two tables, in the order listed at
            // "results"; whatever is neither of the first two counts as the third.
            const std::size_t which = request.control == Usb::IdControl::ParallelQueryDeviceId ? 0
                                      : request.control == Usb::IdControl::UsbPrintGet1284Id   ? 1
                                                                                               : 2;
            return Reply{current.results[which], current.empty[which] ? std::vector<std::uint8_t>{}
                                                                      : Identifier("MFG:A;"),
                         std::nullopt, Completion::AtOnce, 0};
        };
        VString identifier;
        EXPECT_EQ(Inner::GetDeviceId(VString(UsbTest::PrinterPath), identifier), 0u);
        EXPECT_EQ(UsbTest::Narrow(identifier.c_str()), c.expected);
        EXPECT_EQ(printer.fake.requests.size(), 1 + c.asked);
    }
}

TEST(GetDeviceId, AnInterfaceThatDoesNotOpenAnswersOne)
{
    UsbTest::FakePrinter printer;
    printer.fake.openErrors[UsbTest::PrinterPath] = 5;
    printer.fake.errorTexts[5] = u"Access is denied.\r\n";
    LogCapture log("VF_USB_SDK");
    VString identifier(u"old");
    // A device file that cannot be opened gives 1, unlike controls that all fail on an open
    // device, where the answer is 0 with an empty text.
    EXPECT_EQ(Inner::GetDeviceId(VString(UsbTest::PrinterPath), identifier), 1u);
    EXPECT_TRUE(log.hasLine(Error, "USB GetDeviceId: can't create device file '" + UsbTest::Narrow(UsbTest::PrinterPath) +
                                       "', error 0x5 : Access is denied"));
    EXPECT_TRUE(printer.fake.requests.empty());
}

} // namespace
