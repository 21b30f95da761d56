#include "Cmn/SNMPSDK2/VSNMPPDU.h"

#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"
#include "TestText.h"
#include "TestValues.h"

using namespace VeltrixFramework::SNMPSDK2;
using VeltrixFramework::Common::VScopedLock;
using VeltrixFramework::NetSDK::VEndpoint;
using snmpsdk2_test::BytesOf;
using snmpsdk2_test::Octets;
using snmpsdk2_test::Text;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A response PDU made with the library's own calls, as a received reply would be.
class LibraryPdu {
public:
    explicit LibraryPdu(int command = SNMP_MSG_RESPONSE)
    {
        VScopedLock lock(VSNMPGlobalLock);
        InitNetSNMP();
        pdu_ = snmp_pdu_create(command);
    }
    ~LibraryPdu() { free(); }
    LibraryPdu(const LibraryPdu&) = delete;
    LibraryPdu& operator=(const LibraryPdu&) = delete;

    LibraryPdu& add(std::vector<oid> name, u_char type, const void* value, size_t length)
    {
        snmp_pdu_add_variable(pdu_, name.data(), name.size(), type, value, length);
        return *this;
    }
    LibraryPdu& addText(std::vector<oid> name, const char* text)
    {
        return add(std::move(name), ASN_OCTET_STR, text, std::strlen(text));
    }
    netsnmp_pdu* get() const { return pdu_; }
    // Gives the PDU away (to a wrapper that takes ownership).
    netsnmp_pdu* take()
    {
        netsnmp_pdu* pdu = pdu_;
        pdu_ = nullptr;
        return pdu;
    }
    void free()
    {
        if (pdu_ != nullptr) {
            snmp_free_pdu(pdu_);
            pdu_ = nullptr;
        }
    }

private:
    netsnmp_pdu* pdu_ = nullptr;
};

std::vector<VSNMPVarBind> Bindings(const VSNMPVarBindList& list)
{
    std::vector<VSNMPVarBind> out;
    for (auto it = list.begin(); it != list.end(); ++it) {
        out.emplace_back(it->name, it->value); // copies own their bytes
    }
    return out;
}

// Encodes the PDU to its BER bytes and decodes them into a new library PDU, as a PDU travels
// from one engine to another.
netsnmp_pdu* ThroughTheWire(netsnmp_pdu* pdu)
{
    std::vector<u_char> packet(65536);
    size_t room = packet.size();
    VScopedLock lock(VSNMPGlobalLock);
    pdu->version = SNMP_VERSION_2c;
    u_char* end = snmp_pdu_build(pdu, packet.data(), &room);
    if (end == nullptr) {
        return nullptr;
    }
    size_t length = static_cast<size_t>(end - packet.data());
    netsnmp_pdu* parsed = snmp_pdu_create(0);
    parsed->version = SNMP_VERSION_2c;
    if (snmp_pdu_parse(parsed, packet.data(), &length) != 0) {
        snmp_free_pdu(parsed);
        return nullptr;
    }
    return parsed;
}

} // namespace

TEST(VSNMPPDUState, InvalidAndNewPdus)
{
    VSNMPPDU invalid;
    EXPECT_FALSE(invalid.isValid());
    EXPECT_EQ(VSNMPCommand::None, invalid.command());
    EXPECT_EQ(0u, invalid.requestId());
    EXPECT_EQ(VSNMPErrorStatus::NoError, invalid.errorStatus());
    EXPECT_EQ(0u, invalid.errorIndex());
    EXPECT_TRUE(invalid.varBindList().empty());
    EXPECT_FALSE(invalid.addVarBind(VSNMPOID{1, 3}, VSNMPVariable()));
    VSNMPVarBindMap map{{VSNMPOID{1}, VSNMPVariable()}};
    invalid.getVarBinds(map);
    EXPECT_TRUE(map.empty());
    VEndpoint sender;
    EXPECT_FALSE(invalid.getRemoteEndpoint(sender));
    const VSNMPPDU copyOfInvalid(invalid);
    EXPECT_FALSE(copyOfInvalid.isValid());

    const struct {
        VSNMPCommand command;
    } commands[] = {{VSNMPCommand::Get}, {VSNMPCommand::GetNext}, {VSNMPCommand::Set}, {VSNMPCommand::GetBulk},
                    {VSNMPCommand::Response}};
    for (const auto& c : commands) {
        VSNMPPDU pdu(c.command);
        ASSERT_TRUE(pdu.isValid());
        EXPECT_EQ(c.command, pdu.command());
        EXPECT_NE(0u, pdu.requestId());
        // The library stores -1 in both until they are set.
        EXPECT_EQ(-1, pdu.netSnmpPdu()->errstat);
        EXPECT_EQ(-1, pdu.netSnmpPdu()->errindex);
        EXPECT_EQ(VSNMPErrorStatus::NoError, pdu.errorStatus());
        EXPECT_EQ(0u, pdu.errorIndex());
    }
    EXPECT_NE(VSNMPPDU(VSNMPCommand::Get).requestId(), VSNMPPDU(VSNMPCommand::Get).requestId());

    // An unknown command byte reads as None.
    LibraryPdu trap(SNMP_MSG_TRAP2);
    EXPECT_EQ(VSNMPCommand::None, VSNMPPDU(trap.get()).command());
}

TEST(VSNMPPDUState, ErrorStatusAndIndex)
{
    const struct {
        long status;
        VSNMPErrorStatus expected;
    } cases[] = {
        {0, VSNMPErrorStatus::NoError},        {-1, VSNMPErrorStatus::NoError},
        {1, VSNMPErrorStatus::TooBig},         {2, VSNMPErrorStatus::NoSuchName},
        {5, VSNMPErrorStatus::GenErr},         {17, VSNMPErrorStatus::NotWritable},
        {18, VSNMPErrorStatus::InconsistentName}, {19, VSNMPErrorStatus::Unknown},
        {42, VSNMPErrorStatus::Unknown},       {-2, VSNMPErrorStatus::Unknown},
    };
    LibraryPdu response;
    const VSNMPPDU lent(response.get());
    for (const auto& c : cases) {
        response.get()->errstat = c.status;
        EXPECT_EQ(c.expected, lent.errorStatus()) << "status " << c.status;
    }
    const struct {
        long index;
        std::uint32_t expected;
    } indexes[] = {{-1, 0}, {0, 0}, {1, 1}, {3, 3}};
    for (const auto& c : indexes) {
        response.get()->errindex = c.index;
        EXPECT_EQ(c.expected, lent.errorIndex()) << "index " << c.index;
    }
    response.get()->reqid = 4242;
    EXPECT_EQ(4242u, lent.requestId());
}

TEST(VSNMPPDUBindings, ReadsEveryLibraryType)
{
    const oid big[] = {1, 3, 6, 4294967295ul};
    const long integer = -5;
    const u_long counter = 4000000000ul;
    const struct counter64 counter64 = {1, 2};
    const u_char address[4] = {192, 168, 0, 1};
    const u_char opaque[2] = {0x9F, 0x78};
    const u_char bits[1] = {0xA0};
    LibraryPdu response;
    response.add({1, 1}, ASN_INTEGER, &integer, sizeof integer)
        .add({1, 2}, ASN_COUNTER, &counter, sizeof counter)
        .add({1, 3}, ASN_GAUGE, &counter, sizeof counter)
        .add({1, 4}, ASN_TIMETICKS, &counter, sizeof counter)
        .add({1, 5}, ASN_COUNTER64, &counter64, sizeof counter64)
        .add({1, 6}, ASN_IPADDRESS, address, sizeof address)
        .add({1, 7}, ASN_OBJECT_ID, big, sizeof big)
        .addText({1, 8}, "text")
        .add({1, 9}, ASN_BIT_STR, bits, sizeof bits)
        .add({1, 10}, ASN_NULL, nullptr, 0)
        .add({1, 11}, ASN_OPAQUE, opaque, sizeof opaque);
    // The exceptions, as a parser leaves them in a received reply.
    for (u_char type : {SNMP_NOSUCHOBJECT, SNMP_NOSUCHINSTANCE, SNMP_ENDOFMIBVIEW}) {
        response.add({2, static_cast<oid>(type)}, ASN_NULL, nullptr, 0);
        netsnmp_variable_list* last = response.get()->variables;
        while (last->next_variable != nullptr) {
            last = last->next_variable;
        }
        last->type = type;
    }

    const VSNMPPDU lent(response.get());
    const std::vector<VSNMPVarBind> bindings = Bindings(lent.varBindList());
    const struct {
        VSNMPOID name;
        VSNMPVariableType type;
        std::int64_t number;
    } expected[] = {
        {VSNMPOID{1, 1}, VSNMPVariableType::Integer, -5},
        {VSNMPOID{1, 2}, VSNMPVariableType::Counter32, 4000000000LL},
        {VSNMPOID{1, 3}, VSNMPVariableType::Gauge32, 4000000000LL},
        {VSNMPOID{1, 4}, VSNMPVariableType::TimeTicks, 4000000000LL},
        {VSNMPOID{1, 5}, VSNMPVariableType::Counter64, 4294967298LL},
        {VSNMPOID{1, 6}, VSNMPVariableType::IpAddress, 0xC0A80001LL},
        {VSNMPOID{1, 7}, VSNMPVariableType::ObjectIdentifier, 0},
        {VSNMPOID{1, 8}, VSNMPVariableType::OctetString, 0},
        {VSNMPOID{1, 9}, VSNMPVariableType::BitString, 0},
        {VSNMPOID{1, 10}, VSNMPVariableType::Null, 0},
        {VSNMPOID{1, 11}, VSNMPVariableType::Empty, 0}, // Opaque is not mapped
        {VSNMPOID{2, 0x80}, VSNMPVariableType::NoSuchObject, 0},
        {VSNMPOID{2, 0x81}, VSNMPVariableType::NoSuchInstance, 0},
        {VSNMPOID{2, 0x82}, VSNMPVariableType::EndOfMibView, 0},
    };
    ASSERT_EQ(std::size(expected), bindings.size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].name, bindings[i].name);
        EXPECT_EQ(expected[i].type, bindings[i].value.type());
        EXPECT_EQ(expected[i].number, bindings[i].value.asInt64());
    }
    EXPECT_EQ((VSNMPOID{1, 3, 6, 4294967295u}), bindings[6].value.asOID());
    EXPECT_EQ(u"text", Text(bindings[7].value.toString()));
    EXPECT_EQ(Bytes{0xA0}, BytesOf(bindings[8].value));

    // While iterating, strings borrow the PDU's bytes.
    auto it = lent.varBindList().begin();
    for (int i = 0; i < 7; ++i) {
        ++it;
    }
    EXPECT_FALSE(it->value.ownsBytes());
    EXPECT_EQ(response.get()->variables->next_variable->next_variable->next_variable->next_variable
                  ->next_variable->next_variable->next_variable->val.string,
              it->value.bytes().data);
}

TEST(VSNMPPDUBindings, IteratorPositions)
{
    LibraryPdu response;
    response.addText({1, 1}, "first").addText({1, 2}, "second").addText({1, 3}, "third");
    const VSNMPPDU lent(response.get());
    const VSNMPVarBindList& list = lent.varBindList();

    auto it = list.begin();
    EXPECT_EQ(u"first", Text(it->value.toString()));
    auto later = list.begin();
    ++later;
    ++later;
    it = later; // the earlier conversion must not survive the assignment
    EXPECT_EQ((VSNMPOID{1, 3}), it->name);
    EXPECT_EQ(u"third", Text((*it).value.toString()));

    auto postfix = list.begin();
    auto old = postfix++;
    EXPECT_EQ((VSNMPOID{1, 1}), old->name);
    EXPECT_EQ((VSNMPOID{1, 2}), postfix->name);
    const auto copied(postfix);
    EXPECT_TRUE(copied == postfix);
    EXPECT_FALSE(copied != postfix);
    ++postfix;
    ++postfix;
    EXPECT_TRUE(postfix == list.end());
    EXPECT_TRUE(VSNMPVarBindList().begin() == VSNMPVarBindList().end());
}

TEST(VSNMPPDUBindings, MapKeepsTheFirstOfDuplicates)
{
    LibraryPdu response;
    response.addText({1, 3, 6, 1, 2}, "b").addText({1, 3, 6, 1, 1}, "first").addText({1, 3, 6, 1, 1}, "second");
    VSNMPVarBindMap map{{VSNMPOID{9}, VSNMPVariable(1)}}; // replaced, not merged
    {
        const VSNMPPDU lent(response.get());
        lent.getVarBinds(map);
    }
    response.free(); // the map's values own their bytes
    ASSERT_EQ(2u, map.size());
    EXPECT_EQ((VSNMPOID{1, 3, 6, 1, 1}), map.begin()->first);
    EXPECT_EQ(u"first", Text(map.begin()->second.toString()));
    EXPECT_EQ(u"b", Text(map.rbegin()->second.toString()));
}

TEST(VSNMPPDUCopies, ClonesAreIndependent)
{
    LibraryPdu response;
    response.addText({1, 3, 6, 1, 2, 1, 1, 5, 0}, "printer-7");
    response.get()->errstat = SNMP_ERR_NOSUCHNAME;
    response.get()->errindex = 1;
    response.get()->reqid = 77;

    const VSNMPPDU lentResponse(response.get());
    VSNMPPDU copy(lentResponse);
    // Moving a lent PDU must not carry the loan over: the result owns a clone.
    VSNMPPDU assigned(VSNMPCommand::Get);
    assigned = VSNMPPDU(response.get());
    VSNMPPDU lentToMove(response.get());
    VSNMPPDU movedLent(std::move(lentToMove));
    VSNMPPDU copyAssigned;
    {
        const VSNMPPDU lent(response.get());
        copyAssigned = lent;
    }
    EXPECT_NE(response.get(), movedLent.netSnmpPdu());
    response.free();

    for (VSNMPPDU* pdu : {&copy, &assigned, &copyAssigned, &movedLent}) {
        ASSERT_TRUE(pdu->isValid());
        EXPECT_EQ(VSNMPCommand::Response, pdu->command());
        EXPECT_EQ(77u, pdu->requestId());
        EXPECT_EQ(VSNMPErrorStatus::NoSuchName, pdu->errorStatus());
        EXPECT_EQ(1u, pdu->errorIndex());
        VSNMPVarBindMap map;
        pdu->getVarBinds(map);
        ASSERT_EQ(1u, map.size());
        EXPECT_EQ(u"printer-7", Text(map.begin()->second.toString()));
    }

    // Changing a copy leaves the original alone.
    VSNMPPDU original(VSNMPCommand::GetNext);
    ASSERT_TRUE(original.addVarBind(VSNMPOID{1, 3, 6, 1}, VSNMPVariable()));
    VSNMPPDU clone(original);
    ASSERT_TRUE(clone.addVarBind(VSNMPOID{1, 3, 6, 2}, VSNMPVariable()));
    EXPECT_EQ(1u, Bindings(original.varBindList()).size());
    EXPECT_EQ(2u, Bindings(clone.varBindList()).size());
    EXPECT_NE(original.netSnmpPdu(), clone.netSnmpPdu());

    // Moves hand the PDU over; self-assignment keeps it.
    netsnmp_pdu* raw = clone.netSnmpPdu();
    VSNMPPDU moved(std::move(clone));
    EXPECT_EQ(raw, moved.netSnmpPdu());
    EXPECT_FALSE(clone.isValid()); // NOLINT: checked on purpose
    EXPECT_EQ(2u, Bindings(moved.varBindList()).size());
    const VSNMPPDU& alias = moved;
    moved = alias;
    EXPECT_EQ(raw, moved.netSnmpPdu());

    // attach takes ownership (the sanitizer build reports a leak or double free otherwise).
    LibraryPdu given;
    given.addText({1, 1}, "x");
    VSNMPPDU owner;
    owner.attach(given.take());
    EXPECT_EQ(1u, Bindings(owner.varBindList()).size());
    owner.release();
    EXPECT_FALSE(owner.isValid());
    EXPECT_TRUE(owner.varBindList().empty());
}

TEST(VSNMPPDUAdd, RoundTripThroughTheWire)
{
    const std::vector<std::uint32_t> longName(200, 4294967295u);
    const Bytes octets{0x00, 0x01, 0x7F, 0x80, 0xFF, 'a'};
    const struct {
        const char* name;
        VSNMPOID oid;
        VSNMPVariable value;
    } cases[] = {
        {"INTEGER negative", VSNMPOID{1, 3, 6, 1, 1}, VSNMPVariable(-123456)},
        {"INTEGER min", VSNMPOID{1, 3, 6, 1, 2}, VSNMPVariable(INT32_MIN)},
        {"Gauge32 max", VSNMPOID{1, 3, 6, 1, 3}, VSNMPVariable(VSNMPVariableType::Gauge32, 4294967295u)},
        {"Counter32", VSNMPOID{1, 3, 6, 1, 4}, VSNMPVariable(VSNMPVariableType::Counter32, 3000000000u)},
        {"Counter64 above 2^32", VSNMPOID{1, 3, 6, 1, 5},
         VSNMPVariable(VSNMPVariableType::Counter64, 0x123456789ABCDEF0ull)},
        {"Counter64 max", VSNMPOID{1, 3, 6, 1, 6}, VSNMPVariable(VSNMPVariableType::Counter64, ~0ull)},
        {"IpAddress", VSNMPOID{1, 3, 6, 1, 7}, VSNMPVariable(VSNMPVariableType::IpAddress, 0xC0A80001u)},
        {"TimeTicks", VSNMPOID{1, 3, 6, 1, 8}, VSNMPVariable(VSNMPVariableType::TimeTicks, 4294967290u)},
        {"OCTET STRING", VSNMPOID{1, 3, 6, 1, 9}, Octets(octets)},
        {"empty OCTET STRING", VSNMPOID{1, 3, 6, 1, 10}, Octets({})},
        {"BIT STRING", VSNMPOID{1, 3, 6, 1, 11}, Octets({0xF0, 0x0F}, VSNMPVariableType::BitString)},
        {"OID value", VSNMPOID{1, 3, 6, 1, 12}, VSNMPVariable(VSNMPOID{1, 3, 6, 1, 4, 1, 4294967295u, 2147483648u})},
        {"long OID value", VSNMPOID{1, 3, 6, 1, 13}, VSNMPVariable(VSNMPOID{1, 3} + VSNMPOID(longName.data(), 100))},
        {"NULL", VSNMPOID{1, 3, 6, 1, 14}, VSNMPVariable()},
        {"noSuchObject", VSNMPOID{1, 3, 6, 1, 15}, VSNMPVariable(VSNMPVariableType::NoSuchObject)},
        {"endOfMibView", VSNMPOID{1, 3, 6, 1, 16}, VSNMPVariable(VSNMPVariableType::EndOfMibView)},
        {"name with large sub-identifiers", VSNMPOID{1, 3, 4294967295u, 2147483648u, 0}, VSNMPVariable(1)},
    };
    VSNMPPDU request(VSNMPCommand::GetNext);
    for (const auto& c : cases) {
        ASSERT_TRUE(request.addVarBind(c.oid, c.value)) << c.name;
    }

    // What the library holds: Counter64 halves and IpAddress octets as it encodes them.
    const netsnmp_variable_list* node = request.netSnmpPdu()->variables;
    for (int i = 0; i < 4; ++i) {
        node = node->next_variable;
    }
    ASSERT_EQ(ASN_COUNTER64, node->type);
    EXPECT_EQ(0x12345678ul, node->val.counter64->high);
    EXPECT_EQ(0x9ABCDEF0ul, node->val.counter64->low);
    node = node->next_variable->next_variable;
    ASSERT_EQ(ASN_IPADDRESS, node->type);
    ASSERT_EQ(4u, node->val_len);
    EXPECT_EQ(0, std::memcmp(node->val.string, "\xC0\xA8\x00\x01", 4));

    netsnmp_pdu* parsed = ThroughTheWire(request.netSnmpPdu());
    ASSERT_NE(nullptr, parsed);
    VSNMPPDU received;
    received.attach(parsed);
    EXPECT_EQ(VSNMPCommand::GetNext, received.command());
    EXPECT_EQ(request.requestId(), received.requestId());

    const std::vector<VSNMPVarBind> bindings = Bindings(received.varBindList());
    ASSERT_EQ(std::size(cases), bindings.size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.oid, bindings[i].name);
        EXPECT_EQ(c.value.type(), bindings[i].value.type());
        EXPECT_EQ(c.value.asInt64(), bindings[i].value.asInt64());
        EXPECT_EQ(BytesOf(c.value), BytesOf(bindings[i].value));
        EXPECT_EQ(c.value.asOID(), bindings[i].value.asOID());
    }
}

TEST(VSNMPPDUAdd, RefusedBindingsLeaveTheListUnchanged)
{
    VSNMPPDU request(VSNMPCommand::Get);
    ASSERT_TRUE(request.addVarBind(VSNMPOID{1, 3, 6, 1, 2, 1, 1, 1, 0}, VSNMPVariable()));
    VSNMPVariable nullBytes;
    nullBytes.setOctetString(nullptr, 5); // no bytes, whatever the length
    const struct {
        const char* name;
        VSNMPOID oid;
        VSNMPVariable value;
        bool accepted;
    } cases[] = {
        {"empty identifier", VSNMPOID(), VSNMPVariable(), false},
        {"empty OID value", VSNMPOID{1, 3}, VSNMPVariable(VSNMPOID()), false},
        {"string without bytes is empty", VSNMPOID{1, 4}, nullBytes, true},
        {"Empty goes as NULL", VSNMPOID{1, 5}, VSNMPVariable(VSNMPVariableType::Empty), true},
    };
    std::size_t expectedCount = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.accepted, request.addVarBind(c.oid, c.value));
        expectedCount += c.accepted ? 1 : 0;
        EXPECT_EQ(expectedCount, Bindings(request.varBindList()).size());
    }
    const std::vector<VSNMPVarBind> bindings = Bindings(request.varBindList());
    EXPECT_EQ(VSNMPVariableType::OctetString, bindings[1].value.type());
    EXPECT_EQ(0u, bindings[1].value.bytes().length);
    EXPECT_EQ(VSNMPVariableType::Null, bindings[2].value.type());
}

TEST(VSNMPVarBindList, OwnedListsCopiesAndRanges)
{
    VSNMPVarBindList list;
    EXPECT_TRUE(list.isOwned());
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(list.add(VSNMPOID{1, 1}, VSNMPVariable(1)));
    ASSERT_TRUE(list.add(VSNMPVarBind(VSNMPOID{1, 2}, Octets({'t', 'w', 'o'}))));
    ASSERT_TRUE(list.add(VSNMPOID{1, 3}, VSNMPVariable(3)));
    EXPECT_FALSE(list.add(VSNMPOID(), VSNMPVariable(4)));

    // Copies are deep.
    VSNMPVarBindList copy(list);
    ASSERT_TRUE(copy.add(VSNMPOID{1, 4}, VSNMPVariable(4)));
    EXPECT_EQ(3u, Bindings(list).size());
    EXPECT_EQ(4u, Bindings(copy).size());
    copy = list;
    EXPECT_EQ(3u, Bindings(copy).size());
    const VSNMPVarBindList& alias = copy;
    copy = alias;
    EXPECT_EQ(3u, Bindings(copy).size());
    copy = VSNMPVarBindList();
    EXPECT_TRUE(copy.empty());

    // A range: the middle binding only, then everything of another list.
    VSNMPVarBindList target;
    auto first = list.begin();
    ++first;
    auto last = first;
    ++last;
    ASSERT_TRUE(target.add(first, last));
    ASSERT_TRUE(target.append(list));
    ASSERT_TRUE(target.append(target)); // itself, doubled
    ASSERT_TRUE(target.add(list.end(), list.end()));
    const std::vector<VSNMPVarBind> bindings = Bindings(target);
    ASSERT_EQ(8u, bindings.size());
    const std::uint32_t expectedLast[] = {2, 1, 2, 3, 2, 1, 2, 3};
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        EXPECT_EQ((VSNMPOID{1, expectedLast[i]}), bindings[i].name) << i;
    }
    EXPECT_EQ(u"two", Text(bindings[0].value.toString()));
    EXPECT_EQ(3u, Bindings(list).size()); // the source is untouched
}

TEST(VSNMPVarBindList, BorrowedListsBelongToThePdu)
{
    VSNMPPDU pdu(VSNMPCommand::Get);
    VSNMPVarBindList& bindings = pdu.varBindList();
    EXPECT_FALSE(bindings.isOwned());
    ASSERT_TRUE(bindings.add(VSNMPOID{1, 3, 6, 1}, VSNMPVariable()));
    EXPECT_EQ(pdu.netSnmpPdu()->variables, bindings.head()); // added to the PDU itself

    // A copy of a PDU's list is an owned list of its own.
    VSNMPVarBindList copy(bindings);
    EXPECT_TRUE(copy.isOwned());
    EXPECT_NE(bindings.head(), copy.head());
    pdu.release();
    EXPECT_EQ(1u, Bindings(copy).size());

    // Assigning to a PDU's list makes it an owned list; the PDU keeps its own bindings.
    VSNMPPDU other(VSNMPCommand::Get);
    ASSERT_TRUE(other.addVarBind(VSNMPOID{1, 1}, VSNMPVariable()));
    other.varBindList() = VSNMPVarBindList();
    EXPECT_TRUE(other.varBindList().isOwned());
    EXPECT_NE(nullptr, other.netSnmpPdu()->variables);
}

TEST(VSNMPPDUSender, FromTheTransportData)
{
    auto withTransport = [](const void* data, size_t length) {
        LibraryPdu response;
        response.get()->transport_data = std::malloc(length);
        std::memcpy(response.get()->transport_data, data, length);
        response.get()->transport_data_length = static_cast<int>(length);
        VSNMPPDU owner;
        owner.attach(response.take());
        return owner;
    };

    // IPv4: an address pair, the sender's sockaddr_in first.
    netsnmp_indexed_addr_pair pair = {};
    pair.remote_addr.sin.sin_family = AF_INET;
    pair.remote_addr.sin.sin_port = htons(161);
    pair.remote_addr.sin.sin_addr.s_addr = htonl(0xC6120011); // 198.18.0.17
    pair.local_addr.sin.sin_family = AF_INET;
    pair.local_addr.sin.sin_addr.s_addr = htonl(0xC6120001);
    const VSNMPPDU v4 = withTransport(&pair, sizeof pair);
    VEndpoint sender;
    ASSERT_TRUE(v4.getRemoteEndpoint(sender));
    EXPECT_FALSE(sender.isV6());
    EXPECT_EQ(161, sender.port());
    EXPECT_EQ(u"198.18.0.17:161", Text(sender.toString()));
    // A clone keeps the sender.
    VEndpoint cloned;
    ASSERT_TRUE(VSNMPPDU(v4).getRemoteEndpoint(cloned));
    EXPECT_EQ(u"198.18.0.17:161", Text(cloned.toString()));

    // IPv6: a sockaddr_in6.
    sockaddr_in6 six = {};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(1161);
    inet_pton(AF_INET6, "2001:db8:198:18::11", &six.sin6_addr);
    VEndpoint sender6;
    ASSERT_TRUE(withTransport(&six, sizeof six).getRemoteEndpoint(sender6));
    EXPECT_TRUE(sender6.isV6());
    EXPECT_EQ(1161, sender6.port());

    // Too short, a short IPv6 address, another family, nothing at all.
    VEndpoint untouched(7);
    sockaddr_in shortV4 = pair.remote_addr.sin;
    EXPECT_FALSE(withTransport(&shortV4, 8).getRemoteEndpoint(untouched));
    EXPECT_FALSE(withTransport(&six, 20).getRemoteEndpoint(untouched));
    sockaddr_in unix = {};
    unix.sin_family = AF_UNIX;
    EXPECT_FALSE(withTransport(&unix, sizeof unix).getRemoteEndpoint(untouched));
    LibraryPdu bare;
    EXPECT_FALSE(VSNMPPDU(bare.get()).getRemoteEndpoint(untouched));
    EXPECT_EQ(7, untouched.port());
}

// PDUs, lists and parses on several threads at once: each library call is serialised by the
// global lock, so request ids stay distinct and nothing is corrupted (the sanitizer build
// reports any damage).
TEST(VSNMPPDUThreads, ConcurrentBuildersShareTheLibrary)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::vector<std::uint32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ids] {
            for (int round = 0; round < kRounds; ++round) {
                VSNMPOID name;
                if (!VSNMPOID::parse(u"1.3.6.1.2.1.1.5.0", name)) {
                    ADD_FAILURE() << "parse";
                    return;
                }
                VSNMPPDU request(VSNMPCommand::GetNext);
                request.addVarBind(name, Octets({'x', static_cast<std::uint8_t>(t)}));
                request.addVarBind(name + VSNMPOID{static_cast<std::uint32_t>(round)}, VSNMPVariable(round));
                const VSNMPPDU clone(request);
                VSNMPVarBindMap map;
                clone.getVarBinds(map);
                if (map.size() != 2) {
                    ADD_FAILURE() << "bindings";
                    return;
                }
                ids[t].push_back(request.requestId());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<std::uint32_t> all;
    for (const auto& perThread : ids) {
        all.insert(all.end(), perThread.begin(), perThread.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kRounds), all.size());
}
