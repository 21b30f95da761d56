// The result documents: the 29 children of a "device" element in their order, escaping, the
// characters XML cannot hold, the blocks they are written into, and the writers' one retry
// after initialising COM.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "Platform/ComApartment.h"
#include "Platform/GlobalMemory.h"
#include "Talvex/CPellora2_SearcherDlg.h"
#include "tests/Talvex/TalvexTestSupport.h"
#include "tests/fakes/DebugOutputCapture.h"
#include "tests/fakes/FailingXmlDocuments.h"

namespace {

using talvextest::BlockText;
using talvextest::CodePoints;
using talvextest::MinidomTexts;
using talvextest::Utf8;

// The tests hand rows to a searcher and compare the documents it writes, as UTF-8, with text put
// together from this declaration and the child table below. A device document goes into a block
// whose address is passed with the call, while a list document goes into the fixture's variable,
// whose address the searcher got when it was constructed. The last tests look past the text at
// block counts and sizes, the thread's COM apartment count and the number of creation attempts.
const std::u16string Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

// The children of an empty row, in the order the documents write them.
const std::vector<std::pair<std::u16string, std::u16string>> EmptyChildren = {
    {u"devicename", u""}, {u"modelname", u""},        {u"location", u""},          {u"ipaddress", u""},
    {u"status", u""},     {u"macaddress", u""},       {u"deviceid", u""},          {u"ext", u""},
    {u"ipv6address", u""}, {u"systemdescription", u""}, {u"serialnumber", u""},     {u"iotype", u""},
    {u"devicepath", u""}, {u"port", u""},             {u"drivername", u""},        {u"printername", u""},
    {u"listedprintername", u""}, {u"mode", u"0"},     {u"iodetail", u""},          {u"vid", u""},
    {u"pid", u""},        {u"vendor", u""},           {u"productname", u""},       {u"scannerport", u""},
    {u"isScan", u"FALSE"}, {u"isFax", u"FALSE"},      {u"systemdevicename", u""},  {u"hostname", u""},
    {u"firmwareversion", u""},
};

// A "device" element: the empty row's children with some values replaced (already escaped).
std::u16string DeviceElement(const std::map<std::u16string, std::u16string>& values = {})
{
    // The table drives the loop, not the map, so the order of the children stays fixed however the
    // values are given. A key in the map that matches no name in the table is ignored without a
    // failure.
    std::u16string out = u"<device>";
    for (const auto& [name, empty] : EmptyChildren) {
        const auto it = values.find(name);
        out += u"<" + name + u">" + (it != values.end() ? it->second : empty) + u"</" + name + u">";
    }
    return out + u"</device>";
}

// The searcher keeps the address of out, so a test sees a list document simply by reading that
// member after the call. A block left in out belongs to the fixture, which frees it when the test
// ends.
class SearcherDocuments : public ::testing::Test {
protected:
    char16_t* out = nullptr;
    CPellora2_SearcherDlg searcher{u"198.18.0.11", &out, u"public"};

    // This runs even when an ASSERT has ended the test early. A test that frees the block itself
    // must put nullptr or another block into out, or the same block would be freed twice.
    void TearDown() override
    {
        if (out != nullptr) {
            Platform::GlobalMemory().free(out);
        }
    }

    std::u16string WriteDevice(const DeviceListEntry& row)
    {
        void* block = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed write that left the block null, the text comes back
        // empty.
        EXPECT_TRUE(searcher.WriteDeviceXml(row, &block));
        // BlockText copies up to the terminating zero, so the copy has to be made before the block
        // is freed.
        const std::u16string text = BlockText(block);
        Platform::GlobalMemory().free(block);
        return text;
    }
};

// A case starts from a default row, which fill changes. The expected map names just the children
// that then differ from the empty row's, with their values already escaped.
struct DeviceCase {
    const char* name;
    std::function<void(DeviceListEntry&)> fill;
    std::map<std::u16string, std::u16string> expected;
};

TEST_F(SearcherDocuments, DeviceDocumentHoldsTheRowsChildrenInOrder)
{
    // Some literals are split because a hex escape takes every hex digit that follows: u"\x01B"
    // would be the one character U+001B, not U+0001 and a B.
    const DeviceCase cases[] = {
        {"empty row", [](DeviceListEntry&) {}, {}},
        {"devicename is also the hostname",
         [](DeviceListEntry& r) { r.devicename = u"Office-1"; },
         {{u"devicename", u"Office-1"}, {u"hostname", u"Office-1"}}},
        {"ampersand and angle brackets escaped",
         [](DeviceListEntry& r) { r.location = u"R&D <2nd> floor"; },
         {{u"location", u"R&amp;D &lt;2nd&gt; floor"}}},
        {"characters XML cannot hold become U+FFFD",
         [](DeviceListEntry& r) { r.location = std::u16string(u"A\x01" u"B\xD800" u"C\xFFFE" u"D\xDC00"); },
         {{u"location", u"A\xFFFD" u"B\xFFFD" u"C\xFFFD" u"D\xFFFD"}}},
        {"tab, LF, a surrogate pair and U+FFFD itself stay",
         [](DeviceListEntry& r) { r.location = u"a\tb\nc\xD83D\xDDA8\xFFFD"; },
         {{u"location", u"a\tb\nc\xD83D\xDDA8\xFFFD"}}},
        {"mode in decimal, both flags set",
         [](DeviceListEntry& r) {
             r.mode = -12;
             r.isScan = true;
             r.isFax = true;
         },
         {{u"mode", u"-12"}, {u"isScan", u"TRUE"}, {u"isFax", u"TRUE"}}},
        {"internal fields are not written",
         [](DeviceListEntry& r) {
             // The expected map is empty, so the document must equal the empty row's although both
             // of these fields are set.
             r.lookupname = u"hidden";
             r.infoComplete = true;
         },
         {}},
        {"every field in its own element",
         [](DeviceListEntry& r) {
             // The number in each value is the child's position in the table, so a swapped pair
             // shows at once. There is no n28, as position 28 is hostname, which repeats
             // devicename and so holds n1.
             r.devicename = u"n1";
             r.modelname = u"n2";
             r.location = u"n3";
             r.ipaddress = u"n4";
             r.status = u"n5";
             r.macaddress = u"n6";
             r.deviceid = u"n7";
             r.ext = u"n8";
             r.ipv6address = u"n9";
             r.systemdescription = u"n10";
             r.serialnumber = u"n11";
             r.iotype = u"n12";
             r.devicepath = u"n13";
             r.port = u"n14";
             r.drivername = u"n15";
             r.printername = u"n16";
             r.listedprintername = u"n17";
             r.mode = 18;
             r.iodetail = u"n19";
             r.vid = u"n20";
             r.pid = u"n21";
             r.vendor = u"n22";
             r.productname = u"n23";
             r.scannerport = u"n24";
             // Only one of the two flags is set, so a writer that mixed up isScan (25) and isFax
             // (26) would fail here.
             r.isScan = true;
             r.systemdevicename = u"n27";
             r.firmwareversion = u"n29";
         },
         {{u"devicename", u"n1"},     {u"modelname", u"n2"},      {u"location", u"n3"},     {u"ipaddress", u"n4"},
          {u"status", u"n5"},         {u"macaddress", u"n6"},     {u"deviceid", u"n7"},     {u"ext", u"n8"},
          {u"ipv6address", u"n9"},    {u"systemdescription", u"n10"}, {u"serialnumber", u"n11"},
          {u"iotype", u"n12"},        {u"devicepath", u"n13"},    {u"port", u"n14"},        {u"drivername", u"n15"},
          {u"printername", u"n16"},   {u"listedprintername", u"n17"}, {u"mode", u"18"},     {u"iodetail", u"n19"},
          {u"vid", u"n20"},           {u"pid", u"n21"},           {u"vendor", u"n22"},      {u"productname", u"n23"},
          {u"scannerport", u"n24"},   {u"isScan", u"TRUE"},       {u"systemdevicename", u"n27"},
          {u"hostname", u"n1"},       {u"firmwareversion", u"n29"}}},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceListEntry row;
        c.fill(row);
        EXPECT_EQ(Utf8(WriteDevice(row)), Utf8(Declaration + DeviceElement(c.expected)));
    }
}

// An independent parser reads the escaped and the replaced texts back as they were meant.
TEST_F(SearcherDocuments, EscapedAndReplacedTextsParseBack)
{
    // The first text ends in CR LF and must read back as both characters. An XML parser turns a
    // literal CR LF into a single LF, so this holds only if the CR is written as a character
    // reference.
    const struct {
        const char* name;
        std::u16string location;
        std::u16string readBack;
    } cases[] = {
        {"escaping", u"R&D <2nd> floor \"A\" & 'B'\r\n", u"R&D <2nd> floor \"A\" & 'B'\r\n"},
        {"replacement", std::u16string(u"x\x1Fy\xDBFF" u"z\xFFFF", 6), u"x\xFFFDy\xFFFDz\xFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceListEntry row;
        row.location = c.location;
        const std::u16string device = WriteDevice(row);
        // The script prints one line for each location element, hence the line feed. The
        // replacement case must give "78 fffd 79 fffd 7a fffd".
        EXPECT_EQ(MinidomTexts(device, "location"), CodePoints(c.readBack) + "\n");

        out = nullptr;
        // The same row twice gives two location elements, so the second line shows that later rows
        // are escaped as well.
        ASSERT_TRUE(searcher.WriteDeviceListXml({row, row}));
        EXPECT_EQ(MinidomTexts(BlockText(out), "location"),
                  CodePoints(c.readBack) + "\n" + CodePoints(c.readBack) + "\n");
        Platform::GlobalMemory().free(out);
        // Without this, the next failed assertion or the end of the test would have TearDown free
        // the block again.
        out = nullptr;
    }
}

TEST_F(SearcherDocuments, ListDocumentHoldsEveryRowInOrder)
{
    DeviceListEntry first;
    first.devicename = u"first";
    DeviceListEntry second;
    second.devicename = u"second";
    // Only the second row gets a mode, so the first must still show 0 and no value may pass from
    // one row to the other.
    second.mode = 2;
    const struct {
        const char* name;
        std::list<DeviceListEntry> rows;
        std::u16string expected;
    } cases[] = {
        {"no rows", {}, Declaration + u"<devicelist version=\"1.0.2\"></devicelist>"},
        {"two rows",
         {first, second},
         Declaration + u"<devicelist version=\"1.0.2\">" +
             DeviceElement({{u"devicename", u"first"}, {u"hostname", u"first"}}) +
             DeviceElement({{u"devicename", u"second"}, {u"hostname", u"second"}, {u"mode", u"2"}}) +
             u"</devicelist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The block of the previous case is still in out here. The writer replaces it, and
        // TearDown frees the last one.
        ASSERT_TRUE(searcher.WriteDeviceListXml(c.rows));
        EXPECT_EQ(Utf8(BlockText(out)), Utf8(c.expected));
    }
}

// The block holds the text and two zero bytes, nothing more; a live block in the caller's
// variable is freed, a block the library did not make is left alone.
TEST_F(SearcherDocuments, ListGoesIntoANewBlockInTheCallersVariable)
{
    auto& memory = Platform::GlobalMemory();
    // Counts are compared with this starting value, so blocks that are already live elsewhere do
    // not matter.
    const std::size_t liveBefore = memory.liveBlocks();

    ASSERT_TRUE(searcher.WriteDeviceListXml({DeviceListEntry{}}));
    ASSERT_NE(out, nullptr);
    const std::size_t length = std::char_traits<char16_t>::length(out);
    // The size is in bytes, two for each UTF-16 unit plus two for the terminator. A list without
    // rows has 80 units and so takes 162 bytes.
    EXPECT_EQ(memory.size(out), 2 * length + 2);
    EXPECT_EQ(out[length], 0);
    EXPECT_EQ(memory.liveBlocks(), liveBefore + 1);

    // The writer overwrites out, so the old address is kept to ask for its size afterwards. It is
    // never read through, as the block should be gone by then.
    char16_t* previous = out;
    ASSERT_TRUE(searcher.WriteDeviceListXml({}));
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(memory.size(previous), 0u) << "the previous block is still live";
    EXPECT_EQ(memory.liveBlocks(), liveBefore + 1);

    // Freeing by hand brings the count back to its starting value before out is pointed at an
    // array on the stack. The one block counted at the end is therefore the new document.
    memory.free(out);
    char16_t foreign[4] = {u'a', u'b', u'c', 0};
    out = foreign;
    ASSERT_TRUE(searcher.WriteDeviceListXml({}));
    EXPECT_NE(out, foreign);
    EXPECT_EQ(std::u16string(foreign), u"abc");
    EXPECT_EQ(memory.liveBlocks(), liveBefore + 1);
}

// A thread whose apartment count is 0 cannot create a document at first; the writers initialise
// COM and succeed on their one retry.
TEST_F(SearcherDocuments, WritersRetryOnceAfterInitialisingCom)
{
    bool listWritten = false;
    bool deviceWritten = false;
    // The two counts start at values that differ from the expected 0 and 1, so the checks cannot
    // pass unless the thread has set them.
    unsigned countBefore = 99;
    unsigned countAfter = 0;
    void* deviceBlock = nullptr;
    // The apartment count belongs to the thread, so a new thread starts at 0 whatever the test's
    // own thread has done. Results are stored in locals and checked after the join.
    std::thread([&] {
        countBefore = Platform::ComApartmentCount();
        listWritten = searcher.WriteDeviceListXml({});
        // This takes back the list writer's initialisation, so that the device writer also starts
        // without COM and needs its own retry.
        Platform::ComUninitialize();
        deviceWritten = searcher.WriteDeviceXml(DeviceListEntry{}, &deviceBlock);
        countAfter = Platform::ComApartmentCount();
        Platform::ComUninitialize();
    }).join();
    EXPECT_EQ(countBefore, 0u);
    EXPECT_TRUE(listWritten);
    EXPECT_TRUE(deviceWritten);
    EXPECT_EQ(countAfter, 1u);
    EXPECT_EQ(Utf8(BlockText(out)), Utf8(Declaration + u"<devicelist version=\"1.0.2\"></devicelist>"));
    EXPECT_EQ(Utf8(BlockText(deviceBlock)), Utf8(Declaration + DeviceElement()));
    Platform::GlobalMemory().free(deviceBlock);
}

// With no document even after the retry nothing is stored, and the writers say so.
TEST_F(SearcherDocuments, NoDocumentAfterTheRetryStoresNothing)
{
    fakes::DebugOutputCapture debugOutput;
    fakes::FailingXmlDocuments documents;
    auto& memory = Platform::GlobalMemory();
    // A real live block is put into the caller's variable, so a writer that freed it before having
    // a document would be noticed by the address, size and count checks.
    out = static_cast<char16_t*>(memory.allocate(8));
    char16_t* held = out;
    void* variable = nullptr;
    const std::size_t liveBefore = memory.liveBlocks();

    EXPECT_FALSE(searcher.WriteDeviceListXml({DeviceListEntry{}}));
    EXPECT_EQ(out, held);
    EXPECT_EQ(memory.size(held), 8u) << "the caller's block was freed";
    EXPECT_FALSE(searcher.WriteDeviceXml(DeviceListEntry{}, &variable));
    EXPECT_EQ(variable, nullptr);
    EXPECT_EQ(memory.liveBlocks(), liveBefore);
    // Two writers with two attempts each, the first and the one retry.
    EXPECT_EQ(documents.attempts, 4);
    const auto texts = debugOutput.texts();
    // Each writer reports once, not once per attempt. ASSERT is needed because texts[0] is read
    // next.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0],
              "CPellora2_SearcherDlg::WriteDeviceListXml: no XML document could be created (0x80040154)");
}

} // namespace
