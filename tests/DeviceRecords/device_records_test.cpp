// Device records: defaults, copies, assignment and the callback interfaces.

#include "Cmn/Common/IVCallback.h"
#include "Cmn/Common/IVDeviceInfo.h"
#include "Cmn/Common/IVNetForEachFunctor.h"
#include "Cmn/Common/VNetDeviceInfo.h"
#include "Cmn/Common/VUSBDeviceInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace VeltrixFramework::Common;
using VeltrixFramework::Common::Net::VNetDeviceInfo;
using VeltrixFramework::Common::USB::VUSBDeviceInfo;

namespace {

std::u16string S(const VString& text) { return std::u16string(text.data(), text.length()); }

// The text fields of a network record, each with its setter and getter.
struct NetTextField {
    const char* label;
    void (VNetDeviceInfo::*set)(const VString&);
    const VString& (VNetDeviceInfo::*get)() const noexcept;
    const char16_t* value;
};

const NetTextField kNetTextFields[] = {
    {"address", &VNetDeviceInfo::setAddress, &VNetDeviceInfo::getAddress, u"2001:db8:198:18::11%3"},
    {"linkLocalAddress", &VNetDeviceInfo::setLinkLocalAddress, &VNetDeviceInfo::getLinkLocalAddress, u"fe80::1%3"},
    {"localAddress", &VNetDeviceInfo::setLocalAddress, &VNetDeviceInfo::getLocalAddress, u"198.18.0.1"},
    {"model", &VNetDeviceInfo::setModel, &VNetDeviceInfo::getModel, u"Model 5"},
    {"manufacturer", &VNetDeviceInfo::setManufacturer, &VNetDeviceInfo::getManufacturer, u"ACME"},
    {"serialNumber", &VNetDeviceInfo::setSerialNumber, &VNetDeviceInfo::getSerialNumber, u"SN-001"},
    {"systemDescription", &VNetDeviceInfo::setSystemDescription, &VNetDeviceInfo::getSystemDescription, u"Printer"},
    {"deviceId", &VNetDeviceInfo::setDeviceId, &VNetDeviceInfo::getDeviceId, u"MFG:ACME;MDL:Model 5;"},
    {"location", &VNetDeviceInfo::setLocation, &VNetDeviceInfo::getLocation, u"Room 1"},
    {"systemName", &VNetDeviceInfo::setSystemName, &VNetDeviceInfo::getSystemName, u"printer-1"},
    {"macAddress", &VNetDeviceInfo::setMacAddress, &VNetDeviceInfo::getMacAddress, u"00:11:22:33:44:55"},
    {"extendedDeviceId", &VNetDeviceInfo::setExtendedDeviceId, &VNetDeviceInfo::getExtendedDeviceId, u"EXT:1;"},
};

VNetDeviceInfo FilledNetRecord()
{
    VNetDeviceInfo record;
    for (const NetTextField& field : kNetTextFields) {
        (record.*field.set)(VString(field.value));
    }
    record.setInterfaceCount(3);
    return record;
}

void ExpectDefaultParameters(const IVDeviceInfo& record, const char* label)
{
    const std::uint32_t got[8] = {record.getParameter1(), record.getParameter2(), record.getParameter3(),
                                  record.getParameter4(), record.getParameter5(), record.getParameter6(),
                                  record.getParameter7(), record.getParameter8()};
    const std::uint32_t expected[8] = {60000, 5000, 5000, 0, 60000, 1000, 2, 65536};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(got[i], expected[i]) << label << ": parameter " << (i + 1);
    }
}

void ExpectNetRecord(const VNetDeviceInfo& record, bool filled, const char* label)
{
    for (const NetTextField& field : kNetTextFields) {
        EXPECT_EQ(S((record.*field.get)()), filled ? std::u16string(field.value) : std::u16string())
            << label << ": " << field.label;
    }
    EXPECT_EQ(record.getInterfaceCount(), filled ? 3u : 0u) << label;
    EXPECT_TRUE(record.getSpareText().isEmpty()) << label;
    EXPECT_EQ(record.getSpareNumber(), 0u) << label;
    ExpectDefaultParameters(record, label);
}

TEST(NetDeviceInfo, ANewRecordIsEmptyAndSoIsItsCopy)
{
    const VNetDeviceInfo record;
    ExpectNetRecord(record, false, "new");
    const VNetDeviceInfo copy(record);
    ExpectNetRecord(copy, false, "copy");
}

TEST(NetDeviceInfo, CopiesAndAssignmentsTakeEveryFieldAndShareNothing)
{
    VNetDeviceInfo original = FilledNetRecord();
    VNetDeviceInfo copied(original);
    VNetDeviceInfo assigned;
    assigned = original;
    std::unique_ptr<IVDeviceInfo> cloned(original.clone());
    auto* clone = dynamic_cast<VNetDeviceInfo*>(cloned.get());
    ASSERT_NE(clone, nullptr);

    // Changing the origin afterwards touches none of them.
    original.setModel(VString(u"changed"));
    original.setInterfaceCount(9);
    ExpectNetRecord(copied, true, "copy");
    ExpectNetRecord(assigned, true, "assignment");
    ExpectNetRecord(*clone, true, "clone");

    // Assignment over a filled record replaces everything, empty texts included.
    VNetDeviceInfo overwritten = FilledNetRecord();
    overwritten = VNetDeviceInfo();
    ExpectNetRecord(overwritten, false, "assigned an empty record");

    VNetDeviceInfo self = FilledNetRecord();
    VNetDeviceInfo& alias = self;
    self = alias;
    ExpectNetRecord(self, true, "assigned to itself");
}

TEST(NetDeviceInfo, MakesNoPort)
{
    VNetDeviceInfo record = FilledNetRecord();
    EXPECT_EQ(record.createDevicePort(), nullptr);
    record.releaseDevicePort(nullptr);
}

void ExpectUsbRecord(const VUSBDeviceInfo& record, bool filled, const char* label)
{
    EXPECT_EQ(record.getVendorId(), filled ? 0x04B8 : 0) << label;
    EXPECT_EQ(record.getProductId(), filled ? 0x0005 : 0) << label;
    EXPECT_EQ(S(record.getName()), filled ? u"Printer 5" : u"") << label;
    EXPECT_EQ(S(record.getDevicePath()), filled ? u"/dev/usb/lp0" : u"") << label;
    EXPECT_EQ(S(record.getSerialNumber()), filled ? u"X123" : u"") << label;
    EXPECT_EQ(S(record.getManufacturer()), filled ? u"ACME" : u"") << label;
    EXPECT_EQ(S(record.getDeviceId()), filled ? u"MFG:ACME;CMD:PCL,EXT;" : u"") << label;
    EXPECT_EQ(record.getPortMode(), filled ? 2u : 0u) << label;
    EXPECT_EQ(record.getSpareNumber(), 0u) << label;
    EXPECT_TRUE(record.getSpareText().isEmpty()) << label;
    ExpectDefaultParameters(record, label);
}

VUSBDeviceInfo FilledUsbRecord()
{
    VUSBDeviceInfo record(0x04B8, 0x0005, VString(u"Printer 5"));
    record.setDevicePath(VString(u"/dev/usb/lp0"));
    record.setSerialNumber(VString(u"X123"));
    record.setManufacturer(VString(u"ACME"));
    record.setDeviceId(VString(u"MFG:ACME;CMD:PCL,EXT;"));
    record.setPortMode(2);
    return record;
}

TEST(USBDeviceInfo, DefaultsCopiesAndAssignment)
{
    ExpectUsbRecord(VUSBDeviceInfo(), false, "new");

    VUSBDeviceInfo original = FilledUsbRecord();
    ExpectUsbRecord(original, true, "filled");
    VUSBDeviceInfo copied(original);
    VUSBDeviceInfo assigned;
    assigned = original;
    std::unique_ptr<IVDeviceInfo> cloned(original.clone());
    auto* clone = dynamic_cast<VUSBDeviceInfo*>(cloned.get());
    ASSERT_NE(clone, nullptr);

    original.setProductId(0x0777);
    original.setName(u"renamed");
    original.setDevicePath(VString(u"/dev/usb/lp9"));
    ExpectUsbRecord(copied, true, "copy");
    ExpectUsbRecord(assigned, true, "assignment");
    ExpectUsbRecord(*clone, true, "clone");
    EXPECT_EQ(original.getProductId(), 0x0777);
    EXPECT_EQ(S(original.getName()), u"renamed");

    VUSBDeviceInfo self = FilledUsbRecord();
    VUSBDeviceInfo& alias = self;
    self = alias;
    ExpectUsbRecord(self, true, "assigned to itself");

    VUSBDeviceInfo overwritten = FilledUsbRecord();
    overwritten = VUSBDeviceInfo();
    ExpectUsbRecord(overwritten, false, "assigned an empty record");
}

// A record whose getters answer something else than what it stores: a copy of the identity
// goes through the getters.
class RenamingIdInfo : public IVIdDeviceInfo {
public:
    RenamingIdInfo() : IVIdDeviceInfo(1, 2, VString(u"stored")) {}
    RenamingIdInfo(const RenamingIdInfo& other) : IVIdDeviceInfo(other) {}
    IVDevicePort* createDevicePort() override { return nullptr; }
    void releaseDevicePort(IVDevicePort*) override {}
    const VString& getName() const override { return shown_; }
    std::uint16_t getVendorId() const override { return 7; }
    const VString& storedName() const { return IVIdDeviceInfo::getName(); }

private:
    VString shown_{u"shown"};
};

TEST(IdDeviceInfo, ACopyTakesTheIdentityThroughTheGetters)
{
    const RenamingIdInfo original;
    const RenamingIdInfo copy(original);
    EXPECT_EQ(S(copy.storedName()), u"shown");
    EXPECT_EQ(copy.IVIdDeviceInfo::getVendorId(), 7);
    EXPECT_EQ(copy.getProductId(), 2);
    EXPECT_EQ(original.clone(), nullptr) << "the base record makes no clone";
}

// A collector as the search engine writes one: it copies every record it is lent.
class Collector : public VeltrixFramework::DiscoverySDK::IVNetForEachFunctor {
public:
    bool operator()(const VNetDeviceInfo& device) override
    {
        devices.push_back(device);
        return true;
    }
    std::vector<VNetDeviceInfo> devices;
};

class CountingCallback : public IVCallback {
public:
    explicit CountingCallback(int limit) : limit_(limit) {}
    bool operator()() override { return ++calls_ < limit_; }

private:
    int limit_;
    int calls_ = 0;
};

TEST(Callbacks, ASinkKeepsCopiesOfTheLentRecordsAndACallbackStopsTheLoop)
{
    Collector collector;
    CountingCallback goOn(3);
    IVCallback& callback = goOn;
    VeltrixFramework::DiscoverySDK::IVNetForEachFunctor& sink = collector;
    int rounds = 0;
    do {
        VNetDeviceInfo lent; // lives for one call only
        lent.setAddress(VString(std::u16string(u"198.18.0.1" + std::u16string(1, char16_t(u'0' + rounds))).c_str()));
        sink(lent);
        ++rounds;
    } while (callback());
    ASSERT_EQ(collector.devices.size(), 3u);
    EXPECT_EQ(S(collector.devices[0].getAddress()), u"198.18.0.10");
    EXPECT_EQ(S(collector.devices[2].getAddress()), u"198.18.0.12");
}

} // namespace
