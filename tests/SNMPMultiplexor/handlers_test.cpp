// The response handlers driven through the multiplexor by a scripted agent, and the two text
// functions beside them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cmn/SNMPSDK2/NormalizeManufacturer.h"
#include "Cmn/SNMPSDK2/VSNMPMACAddressHandler.h"
#include "Cmn/SNMPSDK2/VSNMPPrinterCheckHandler.h"
#include "Cmn/SNMPSDK2/VSNMPSimpleGetNextHandler.h"
#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"
#include "ScriptedResponder.h"

namespace {

using namespace mux_test;
using VeltrixFramework::Common::VString;

std::string Narrow(const VString& text)
{
    std::string out;
    for (const char16_t* p = text.c_str(); *p != 0; ++p) {
        out += *p < 0x80 ? static_cast<char>(*p) : '?';
    }
    return out;
}

// --- SNMPValueToMACText -----------------------------------------------------------------------

TEST(SNMPValueToMACText, SixBytesOfAStringGiveTheAddressText)
{
    VSNMPVariable bits;
    const std::string six("\x00\x15\x99\xab\xcd\xef", 6);
    bits.setBitString(reinterpret_cast<const std::uint8_t*>(six.data()), 6);
    struct Case {
        const char* name;
        VSNMPVariable value;
        const char* text;
    };
    const Case cases[] = {
        {"six octets", Octets(six), "00 15 99 AB CD EF"},
        {"six bits bytes", bits, "00 15 99 AB CD EF"},
        {"all ones", Octets(std::string(6, '\xff')), "FF FF FF FF FF FF"},
        {"five octets", Octets(six.substr(0, 5)), ""},
        {"eight octets", Octets(six + std::string("\x01\x02", 2)), ""},
        {"no octets (a loopback interface)", Octets(""), ""},
        {"an integer", VSNMPVariable(5), ""},
        {"an exception", VSNMPVariable(VSNMPVariableType::NoSuchInstance), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Narrow(SNMPValueToMACText(c.value))) << c.name;
    }
}

// --- NormalizeManufacturer ------------------------------------------------------------------

TEST(NormalizeManufacturer, CleansTheManufacturerAndTellsItFromTheModel)
{
    struct Case {
        const char16_t* model;
        const char16_t* manufacturer;
        const char* expected;
    };
    const Case cases[] = {
        // A leading maker's name is cut to the name, in the device's own letters.
        {u"Laser 100", u"VELTRIX Corporation", "VELTRIX"},
        {u"Laser 100", u"Veltrix", "Veltrix"},
        {u"Laser 100", u"veltrix inc.", "veltrix"},
        {u"Phaser", u"XEROX CORPORATION", "XEROX"},
        {u"Laser", u"Dell Inc.", "Dell"},
        // The name after another word is no leading name.
        {u"Laser 100", u"The Veltrix Company", "The Veltrix Company"},
        {u"Laser 100", u"Acme", "Acme"},
        // A placeholder of 0xFF bytes is dropped and the model decides.
        {u"TQM-3000", u"FF FF FF FF FF FF", "Veltrix"},
        {u"Laser 100", u"ff ff ff ff ff ff", ""},
        // An empty manufacturer is told by the model, first match wins.
        {u"WPH-1", u"", "Veltrix"},
        {u"ZB-220", u"", "Veltrix"},
        {u"TQM-7", u"", "Veltrix"},
        {u"krv-9", u"", "Veltrix"},
        {u"Laser 1815dn", u"", "DELL"},
        {u"WorkCentre 3045", u"", "Xerox"},
        {u"WorkCentre ZB-1", u"", "Veltrix"},
        {u"Laser 100", u"", ""},
        {u"", u"", ""},
        // "MFP" alone (case and all) with a Type 103 model.
        {u"Aficio Type 103", u"MFP", "Ricoh"},
        {u"Aficio type 103", u"MFP", "Ricoh"},
        {u"Aficio Type 103", u"mfp", "mfp"},
        {u"Aficio Type 104", u"MFP", "MFP"},
        {u"Aficio Type 103", u"MFP Systems", "MFP Systems"},
    };
    for (const Case& c : cases) {
        VString manufacturer(c.manufacturer);
        NormalizeManufacturer(VString(c.model), manufacturer);
        EXPECT_EQ(c.expected, Narrow(manufacturer))
            << "model '" << Narrow(VString(c.model)) << "', manufacturer '" << Narrow(VString(c.manufacturer)) << "'";
    }
}

// --- The printer check ------------------------------------------------------------------------

TEST(PrinterCheckHandler, OnlyAnAnswerUnderThePrinterMIBKeepsTheResult)
{
    struct Case {
        const char* name;
        std::vector<VSNMPVarBind> answer;
        bool result;
    };
    const Case cases[] = {
        {"the first Printer-MIB object", {{Oid(VSNMPStaticOIDs::PrinterMIB, {5, 1, 1, 1, 1}), VSNMPVariable(1)}}, true},
        {"a Printer-MIB object with a text", {{Oid(VSNMPStaticOIDs::PrinterMIB, {5, 1, 1, 16, 1}), Octets("x")}}, true},
        {"an object of another branch", {{Oid({1, 3, 6, 1, 2, 1, 47, 1}), VSNMPVariable(1)}}, false},
        {"endOfMibView", {{VSNMPStaticOIDs::PrinterMIB, VSNMPVariable(VSNMPVariableType::EndOfMibView)}}, false},
        {"noSuchObject under the root",
         {{Oid(VSNMPStaticOIDs::PrinterMIB, {5}), VSNMPVariable(VSNMPVariableType::NoSuchObject)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VSNMPRequestMultiplexor mux;
        VSNMPPrinterCheckHandler handler;
        VSNMPPrinterCheckHandler::addRequest(handler, mux);
        std::vector<VSNMPPDU> out;
        mux.makeRequests(out);
        ASSERT_EQ(1u, out.size());
        EXPECT_EQ(Text(VSNMPStaticOIDs::PrinterMIB), Text(RequestOids(out[0])));
        std::vector<VSNMPPDU> next;
        mux.processResponse(Response(out[0].requestId(), c.answer), next);
        EXPECT_EQ(c.result, handler.result);
        EXPECT_TRUE(next.empty());
    }
}

TEST(PrinterCheckHandler, AnErrorClearsTheResultAndNoAnswerLeavesIt)
{
    VSNMPPrinterCheckHandler handler;
    EXPECT_TRUE(handler.result);
    VSNMPRequestMultiplexor mux;
    VSNMPPrinterCheckHandler::addRequest(handler, mux);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    EXPECT_TRUE(handler.result) << "an exchange that never completes leaves the result";

    std::vector<VSNMPPDU> next;
    mux.processResponse(ErrorResponse(out[0], SNMP_ERR_NOSUCHNAME, 1), next);
    EXPECT_FALSE(handler.result);

    VSNMPPrinterCheckHandler empty;
    empty.onValue(mux, VSNMPVarBindList::iterator(), VSNMPVarBindList::iterator());
    EXPECT_FALSE(empty.result) << "no binding";
}

// --- The MAC address walk ---------------------------------------------------------------------

TEST(MACAddressHandler, TakesTheFirstSixByteAddressOfAtMostFiveRows)
{
    const std::string mac("\x02\x18\x00\x00\x00\x0b", 6);
    struct Case {
        const char* name;
        std::vector<std::string> rows; // ifPhysAddress of rows 1, 2, ...
        const char* text;
        std::size_t requests;
    };
    const Case cases[] = {
        {"a first row with an address stops after one row", {mac, mac}, "02 18 00 00 00 0B", 1},
        {"a loopback row is passed over", {"", mac}, "02 18 00 00 00 0B", 2},
        {"rows of other lengths are passed over", {"", "\x01\x02\x03\x04\x05", std::string(8, '\x01'), mac},
         "02 18 00 00 00 0B", 4},
        {"the sixth row is never asked", {"", "", "", "", "", mac}, "", 5},
        {"a table shorter than five rows without an address", {"", ""}, "", 3},
        {"no interface table", {}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAgent agent;
        for (std::size_t row = 0; row < c.rows.size(); ++row) {
            agent.objects[Oid(VSNMPStaticOIDs::IfPhysAddress, {static_cast<std::uint32_t>(row + 1)})] =
                Octets(c.rows[row]);
        }
        agent.objects[Oid({1, 3, 6, 1, 2, 1, 4, 1, 0})] = VSNMPVariable(2); // ipForwarding, after the table
        VSNMPRequestMultiplexor mux;
        VSNMPMACAddressHandler handler;
        VSNMPMACAddressHandler::addRequest(handler, mux);
        Pump pump{mux, [&](const VSNMPPDU& request) { return agent.answer(request); }};
        pump.start();
        EXPECT_EQ(c.text, Narrow(handler.macText));
        EXPECT_EQ(c.requests, pump.sent.size());
        ASSERT_FALSE(pump.sent.empty());
        EXPECT_EQ(Text(VSNMPStaticOIDs::IfPhysAddress), Text(pump.sent[0]));
        EXPECT_TRUE(mux.isIdle());
    }
}

TEST(MACAddressHandler, AFailedExchangeLeavesTheTextEmpty)
{
    VSNMPRequestMultiplexor mux;
    VSNMPMACAddressHandler handler;
    VSNMPMACAddressHandler::addRequest(handler, mux);
    Pump pump{mux, [](const VSNMPPDU& request) { return ErrorResponse(request, SNMP_ERR_NOSUCHNAME, 1); }};
    pump.start();
    EXPECT_EQ(1u, pump.sent.size());
    EXPECT_TRUE(handler.macText.isEmpty());
}

// --- The simple GET-NEXT handler --------------------------------------------------------------

const VSNMPOID kObjects = Oid({1, 3, 6, 1, 4, 1, 99999, 5});

TEST(SimpleGetNextHandler, KeepsOnlyTheAnswersThatBelongToTheirIdentifiers)
{
    const VSNMPOID asked[3] = {Oid(kObjects, {1}), Oid(kObjects, {2}), Oid(kObjects, {3})};
    VSNMPRequestMultiplexor mux;
    VSNMPSimpleGetNextHandler handler(asked, 3);
    handler.addRequest(mux);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(Text({asked[0], asked[1], asked[2]}), Text(RequestOids(out[0])));
    std::vector<VSNMPVarBind> answer = {
        {Oid(asked[0], {0}), VSNMPVariable(1)},
        {Oid(kObjects, {3, 0}), VSNMPVariable(2)}, // the second left its subtree
        {Oid(asked[2], {0}), Octets("three")},
    };
    std::vector<VSNMPPDU> next;
    mux.processResponse(Response(out[0].requestId(), answer), next);
    ASSERT_EQ(2u, handler.values.size());
    EXPECT_EQ(1, handler.values[0].asInt64());
    EXPECT_EQ("three", Narrow(handler.values[1].toString()));
    EXPECT_TRUE(next.empty());
}

TEST(SimpleGetNextHandler, AnEndOfMibViewRepeatingTheIdentifierIsKept)
{
    VSNMPRequestMultiplexor mux;
    VSNMPSimpleGetNextHandler handler(Oid(kObjects, {1}));
    handler.addRequest(mux);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    std::vector<VSNMPPDU> next;
    mux.processResponse(
        Response(out[0].requestId(), {{Oid(kObjects, {1}), VSNMPVariable(VSNMPVariableType::EndOfMibView)}}), next);
    ASSERT_EQ(1u, handler.values.size());
    EXPECT_EQ(VSNMPVariableType::EndOfMibView, handler.values[0].type());
}

TEST(SimpleGetNextHandler, ARefusedIdentifierIsDroppedAndTheOthersAskedAgain)
{
    const VSNMPOID asked[3] = {Oid(kObjects, {1}), Oid(kObjects, {2}), Oid(kObjects, {3})};
    FakeAgent agent;
    for (std::uint32_t i = 1; i <= 3; ++i) {
        agent.objects[Oid(kObjects, {i, 0})] = VSNMPVariable(static_cast<std::int32_t>(i));
    }
    VSNMPRequestMultiplexor mux;
    VSNMPSimpleGetNextHandler handler(asked, 3);
    handler.addRequest(mux);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    std::vector<VSNMPPDU> next;
    mux.processResponse(ErrorResponse(out[0], SNMP_ERR_NOSUCHNAME, 2), next);
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(Text({asked[0], asked[2]}), Text(RequestOids(next[0])));
    EXPECT_EQ(Text({asked[0], asked[2]}), Text(handler.oids));
    std::vector<VSNMPPDU> none;
    mux.processResponse(agent.answer(next[0]), none);
    ASSERT_EQ(2u, handler.values.size());
    EXPECT_EQ(1, handler.values[0].asInt64());
    EXPECT_EQ(3, handler.values[1].asInt64());

    // An identifier it does not hold changes nothing.
    handler.onError(mux, 3, Oid(kObjects, {9}));
    EXPECT_EQ(2u, handler.oids.size());
    mux.makeRequests(out);
    EXPECT_TRUE(out.empty());
}

TEST(SimpleGetNextHandler, NoIdentifiersQueueNothing)
{
    VSNMPRequestMultiplexor mux;
    VSNMPSimpleGetNextHandler handler(nullptr, 0);
    handler.addRequest(mux);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(mux.isIdle());
}

} // namespace
