// The request multiplexor against a scripted responder: packing of requests into one GET-NEXT
// PDU, routing of the answers, the fixes by error index, the halving of too-big PDUs and the
// merge of the halves, short and unknown answers, and the bounds on re-asking.

#include "Cmn/SNMPSDK2/VSNMPRequestMultiplexor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPSimpleGetNextHandler.h"
#include "ScriptedResponder.h"
#include "tests/SNMPSDK2/LogLines.h"
#include "tests/Startup/LogCapture.h"

namespace {

using namespace mux_test;
using snmp_test::HasLine;
using StartupTest::LogCapture;

// log4cplus levels of the framework's levels 1, 3 and 4.
constexpr int kDebug = 10000;
constexpr int kWarn = 30000;
constexpr int kError = 40000;

// Records what a simple request's callback receives.
struct Recorder : VSNMPRequestMultiplexor::VCallback {
    std::vector<std::vector<VSNMPVarBind>> answers;
    std::vector<std::pair<std::uint32_t, VSNMPOID>> errors;

    void onValue(VSNMPRequestMultiplexor&, const VSNMPVarBindList::iterator& first,
                 const VSNMPVarBindList::iterator& last) override
    {
        std::vector<VSNMPVarBind> copy;
        for (VSNMPVarBindList::iterator it = first; it != last; ++it) {
            copy.emplace_back((*it).name, (*it).value);
        }
        answers.push_back(std::move(copy));
    }
    void onError(VSNMPRequestMultiplexor&, std::uint32_t status, const VSNMPOID& oid) override
    {
        errors.emplace_back(status, oid);
    }

    std::vector<VSNMPOID> answeredNames(std::size_t call = 0) const
    {
        std::vector<VSNMPOID> names;
        for (const VSNMPVarBind& binding : answers.at(call)) {
            names.push_back(binding.name);
        }
        return names;
    }
};

// Records rows and the end of a walk.
struct TableRecorder : VSNMPRequestMultiplexor::VTableCallback {
    std::vector<VSNMPOID> rows;
    std::vector<std::pair<std::uint32_t, VSNMPOID>> errors;

    bool onRow(VSNMPRequestMultiplexor&, const VSNMPOID& rowIndex, const VSNMPVarBindMap&) override
    {
        rows.push_back(rowIndex);
        return false;
    }
    void onError(VSNMPRequestMultiplexor&, std::uint32_t status, const VSNMPOID& oid) override
    {
        errors.emplace_back(status, oid);
    }
};

const VSNMPOID kBase = Oid({1, 3, 6, 1, 4, 1, 99999});

// Identifier i of request r (r, i from 1), all in one private subtree.
VSNMPOID Asked(std::uint32_t r, std::uint32_t i) { return Oid(kBase, {r, i}); }

std::vector<VSNMPOID> AskedList(std::uint32_t r, std::uint32_t count)
{
    std::vector<VSNMPOID> oids;
    for (std::uint32_t i = 1; i <= count; ++i) {
        oids.push_back(Asked(r, i));
    }
    return oids;
}

// An agent holding one object below every identifier the tests ask.
FakeAgent AgentFor(std::uint32_t requests, std::uint32_t perRequest)
{
    FakeAgent agent;
    for (std::uint32_t r = 1; r <= requests; ++r) {
        for (std::uint32_t i = 1; i <= perRequest; ++i) {
            agent.objects[Oid(Asked(r, i), {0})] = VSNMPVariable(static_cast<std::int32_t>(r * 100 + i));
        }
    }
    return agent;
}

std::vector<VSNMPOID> Instances(const std::vector<VSNMPOID>& oids)
{
    std::vector<VSNMPOID> out;
    for (const VSNMPOID& oid : oids) {
        out.push_back(Oid(oid, {0}));
    }
    return out;
}

TEST(RequestMultiplexor, PacksRequestsIntoOneGetNextAndRoutesTheAnswers)
{
    VSNMPRequestMultiplexor mux;
    Recorder one, two, three;
    mux.addSimpleRequest(AskedList(1, 1), &one);
    mux.addSimpleRequest(AskedList(2, 2), &two);
    mux.addSimpleRequest(AskedList(3, 1), &three);
    mux.addSimpleRequest({}, &three); // an empty list queues nothing

    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(VSNMPCommand::GetNext, out[0].command());
    EXPECT_EQ(Text({Asked(1, 1), Asked(2, 1), Asked(2, 2), Asked(3, 1)}), Text(RequestOids(out[0])));
    for (auto it = out[0].varBindList().begin(); it != out[0].varBindList().end(); ++it) {
        EXPECT_EQ(VSNMPVariableType::Null, (*it).value.type());
    }
    EXPECT_FALSE(mux.isIdle());

    std::vector<VSNMPPDU> next;
    mux.processResponse(AgentFor(3, 2).answer(out[0]), next);
    EXPECT_TRUE(next.empty());
    EXPECT_TRUE(mux.isIdle());
    ASSERT_EQ(1u, one.answers.size());
    ASSERT_EQ(1u, two.answers.size());
    ASSERT_EQ(1u, three.answers.size());
    EXPECT_EQ(Text(Instances(AskedList(1, 1))), Text(one.answeredNames()));
    EXPECT_EQ(Text(Instances(AskedList(2, 2))), Text(two.answeredNames()));
    EXPECT_EQ(Text(Instances(AskedList(3, 1))), Text(three.answeredNames()));
    EXPECT_EQ(202, two.answers[0][1].value.asInt64());
    EXPECT_TRUE(one.errors.empty() && two.errors.empty() && three.errors.empty());
}

TEST(RequestMultiplexor, AnswerBindingsBeyondTheLastRequestAreIgnored)
{
    VSNMPRequestMultiplexor mux;
    Recorder one;
    mux.addSimpleRequest(AskedList(1, 2), &one);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    ASSERT_EQ(1u, out.size());
    std::vector<VSNMPVarBind> bindings = {{Asked(1, 1), VSNMPVariable(1)},
                                          {Asked(1, 2), VSNMPVariable(2)},
                                          {Asked(1, 3), VSNMPVariable(3)}};
    std::vector<VSNMPPDU> next;
    mux.processResponse(Response(out[0].requestId(), bindings), next);
    ASSERT_EQ(1u, one.answers.size());
    EXPECT_EQ(2u, one.answers[0].size());
    EXPECT_TRUE(next.empty());
}

// Requests of 2, 3 and 1 identifiers answered with an error status at an error index.
struct ErrorIndexCase {
    const char* name;
    long status;       // on the wire
    long index;
    int failing;       // the request that gets onError (0 to 2), or -1 for none
    std::uint32_t oid; // its identifier named (from 1)
};

TEST(RequestMultiplexor, ErrorIndexNamesTheFailingRequestAndTheOthersAreAskedAgain)
{
    const ErrorIndexCase cases[] = {
        {"noSuchName at 1: the first request's first identifier", SNMP_ERR_NOSUCHNAME, 1, 0, 1},
        {"noSuchName at 2: the first request's second identifier", SNMP_ERR_NOSUCHNAME, 2, 0, 2},
        {"noSuchName at 3: the second request's first identifier", SNMP_ERR_NOSUCHNAME, 3, 1, 1},
        {"noSuchName at 4: the second request's second identifier", SNMP_ERR_NOSUCHNAME, 4, 1, 2},
        {"badValue at 5: the second request's third identifier", SNMP_ERR_BADVALUE, 5, 1, 3},
        {"noSuchName at 6: the third request", SNMP_ERR_NOSUCHNAME, 6, 2, 1},
        {"genErr at 0 names no request", SNMP_ERR_GENERR, 0, -1, 0},
        {"noSuchName at 7, past the last binding", SNMP_ERR_NOSUCHNAME, 7, -1, 0},
    };
    const std::uint32_t counts[] = {2, 3, 1};
    for (const ErrorIndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log("VF_SNMP_SDK2");
        VSNMPRequestMultiplexor mux;
        Recorder recorders[3];
        std::vector<VSNMPOID> expectedAgain;
        for (std::uint32_t r = 0; r < 3; ++r) {
            mux.addSimpleRequest(AskedList(r + 1, counts[r]), &recorders[r]);
            if (static_cast<int>(r) != c.failing) {
                for (const VSNMPOID& oid : AskedList(r + 1, counts[r])) {
                    expectedAgain.push_back(oid);
                }
            }
        }
        std::vector<VSNMPPDU> out;
        mux.makeRequests(out);
        ASSERT_EQ(1u, out.size());

        std::vector<VSNMPPDU> next;
        mux.processResponse(ErrorResponse(out[0], c.status, c.index), next);

        for (int r = 0; r < 3; ++r) {
            EXPECT_TRUE(recorders[r].answers.empty()) << "request " << r;
            if (r == c.failing) {
                ASSERT_EQ(1u, recorders[r].errors.size()) << "request " << r;
                EXPECT_EQ(static_cast<std::uint32_t>(c.status + 1), recorders[r].errors[0].first);
                EXPECT_EQ(Text(Asked(r + 1, c.oid)), Text(recorders[r].errors[0].second));
            } else {
                EXPECT_TRUE(recorders[r].errors.empty()) << "request " << r;
            }
        }
        ASSERT_EQ(1u, next.size());
        EXPECT_EQ(VSNMPCommand::GetNext, next[0].command());
        EXPECT_EQ(Text(expectedAgain), Text(RequestOids(next[0])));
        EXPECT_NE(out[0].requestId(), next[0].requestId());
        EXPECT_TRUE(HasLine(log, kError, "VSNMPRequestMultiplexor::processResponse: response error status is " + std::to_string(c.status + 1) +
                                    ", error index is " + std::to_string(c.index) + ", fixing"));
        if (c.failing < 0) {
            EXPECT_TRUE(HasLine(log, kError, "VSNMPRequestMultiplexor::processResponse: response error status is " + std::to_string(c.status + 1) +
                                        ", bad error index " + std::to_string(c.index)));
        }
        if (c.index == 0) {
            EXPECT_TRUE(HasLine(log, kDebug, "VSNMPRequestMultiplexor::processResponse: response error status is " + std::to_string(c.status + 1) +
                                        ", error index is 0, general error, skipping"));
        }

        // The re-asked PDU is answered normally: the others get their values now.
        mux.processResponse(AgentFor(3, 3).answer(next[0]), next);
        EXPECT_TRUE(next.empty());
        EXPECT_TRUE(mux.isIdle());
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(r == c.failing ? 0u : 1u, recorders[r].answers.size()) << "request " << r;
        }
    }
}

// An error that names no request: each request is asked again a few times, then fails.
struct BlindErrorCase {
    const char* name;
    long status;
    long index;
};

TEST(RequestMultiplexor, ErrorsNamingNoRequestAreAskedAgainOnlyAFewTimes)
{
    const BlindErrorCase cases[] = {
        {"genErr at index 0", SNMP_ERR_GENERR, 0},
        {"noSuchName at an index past the bindings", SNMP_ERR_NOSUCHNAME, 9},
        {"an error status outside the protocol's at index 0", 42, 0},
    };
    for (const BlindErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        VSNMPRequestMultiplexor mux;
        Recorder first, second;
        mux.addSimpleRequest(AskedList(1, 2), &first);
        mux.addSimpleRequest(AskedList(2, 1), &second);
        Pump pump{mux, [&](const VSNMPPDU& request) { return ErrorResponse(request, c.status, c.index); }};
        pump.start();

        ASSERT_EQ(1u + VSNMPRequestMultiplexor::kMaxBlindRetries, pump.sent.size());
        for (const std::vector<VSNMPOID>& sent : pump.sent) {
            EXPECT_EQ(Text({Asked(1, 1), Asked(1, 2), Asked(2, 1)}), Text(sent));
        }
        const std::uint32_t reported = c.status == 42 ? 1u : static_cast<std::uint32_t>(c.status + 1);
        ASSERT_EQ(1u, first.errors.size());
        EXPECT_EQ(reported, first.errors[0].first);
        EXPECT_EQ(Text(Asked(1, 1)), Text(first.errors[0].second));
        ASSERT_EQ(1u, second.errors.size());
        EXPECT_EQ(reported, second.errors[0].first);
        EXPECT_EQ(Text(Asked(2, 1)), Text(second.errors[0].second));
        EXPECT_TRUE(first.answers.empty() && second.answers.empty());
        EXPECT_TRUE(mux.isIdle());
    }
}

TEST(RequestMultiplexor, ADeviceThatRecoversFromGeneralErrorsIsAnswered)
{
    VSNMPRequestMultiplexor mux;
    Recorder recorder;
    mux.addSimpleRequest(AskedList(1, 2), &recorder);
    const FakeAgent agent = AgentFor(1, 2);
    int errorsLeft = static_cast<int>(VSNMPRequestMultiplexor::kMaxBlindRetries);
    Pump pump{mux, [&](const VSNMPPDU& request) {
                  return errorsLeft-- > 0 ? ErrorResponse(request, SNMP_ERR_GENERR, 0) : agent.answer(request);
              }};
    pump.start();
    EXPECT_EQ(1u + VSNMPRequestMultiplexor::kMaxBlindRetries, pump.sent.size());
    ASSERT_EQ(1u, recorder.answers.size());
    EXPECT_EQ(Text(Instances(AskedList(1, 2))), Text(recorder.answeredNames()));
    EXPECT_TRUE(recorder.errors.empty());
}

TEST(RequestMultiplexor, GetNextHandlerAgainstADeviceThatAlwaysFailsEnds)
{
    // The handler asks its other identifiers again after each failure; the exchange still ends.
    VSNMPRequestMultiplexor mux;
    VSNMPSimpleGetNextHandler handler(AskedList(1, 3).data(), 3);
    handler.addRequest(mux);
    Pump pump{mux, [](const VSNMPPDU& request) { return ErrorResponse(request, SNMP_ERR_GENERR, 0); }};
    pump.start();
    EXPECT_LT(pump.sent.size(), pump.maxExchanges);
    EXPECT_EQ(3u * (1u + VSNMPRequestMultiplexor::kMaxBlindRetries), pump.sent.size());
    EXPECT_TRUE(handler.values.empty());
    EXPECT_TRUE(handler.oids.empty());
    EXPECT_TRUE(mux.isIdle());
}

// The halves of a too-big PDU, answered in either order.
TEST(RequestMultiplexor, TooBigSplitsThePDUAndMergesTheHalvesInEitherOrder)
{
    for (bool secondFirst : {false, true}) {
        SCOPED_TRACE(secondFirst ? "second half answered first" : "first half answered first");
        LogCapture log("VF_SNMP_SDK2");
        VSNMPRequestMultiplexor mux;
        Recorder three, two;
        mux.addSimpleRequest(AskedList(1, 3), &three);
        mux.addSimpleRequest(AskedList(2, 2), &two);
        std::vector<VSNMPPDU> out;
        mux.makeRequests(out);
        ASSERT_EQ(1u, out.size());

        std::vector<VSNMPPDU> halves;
        mux.processResponse(ErrorResponse(out[0], SNMP_ERR_TOOBIG, 0), halves);
        ASSERT_EQ(2u, halves.size());
        EXPECT_TRUE(HasLine(log, kDebug, "VSNMPRequestMultiplexor::processResponse: response error status is 2, error index is 0, general error, skipping"));
        EXPECT_EQ(Text({Asked(1, 1), Asked(1, 2)}), Text(RequestOids(halves[0])));
        EXPECT_EQ(Text({Asked(1, 3), Asked(2, 1), Asked(2, 2)}), Text(RequestOids(halves[1])));
        EXPECT_EQ(VSNMPCommand::GetNext, halves[0].command());
        EXPECT_EQ(VSNMPCommand::GetNext, halves[1].command());

        const FakeAgent agent = AgentFor(2, 3);
        std::vector<VSNMPPDU> next;
        const VSNMPPDU& firstAnswered = secondFirst ? halves[1] : halves[0];
        const VSNMPPDU& lastAnswered = secondFirst ? halves[0] : halves[1];
        mux.processResponse(agent.answer(firstAnswered), next);
        EXPECT_TRUE(next.empty());
        EXPECT_TRUE(three.answers.empty()) << "the split request waits for its other half";
        EXPECT_FALSE(mux.isIdle());
        mux.processResponse(agent.answer(lastAnswered), next);
        EXPECT_TRUE(next.empty());
        EXPECT_TRUE(mux.isIdle());

        ASSERT_EQ(1u, three.answers.size());
        EXPECT_EQ(Text(Instances(AskedList(1, 3))), Text(three.answeredNames()));
        EXPECT_EQ(103, three.answers[0][2].value.asInt64());
        ASSERT_EQ(1u, two.answers.size());
        EXPECT_EQ(Text(Instances(AskedList(2, 2))), Text(two.answeredNames()));
        EXPECT_TRUE(three.errors.empty() && two.errors.empty());
    }
}

// A split request sees either one merged answer or one error, whichever half fails and in
// whichever order the halves come back.
TEST(RequestMultiplexor, AFailingHalfFailsItsRequestOnce)
{
    struct HalfCase {
        const char* name;
        int firstToCome;         // 0: the first half, 1: the second half
        bool firstFails;         // the half that comes first answers an error at the index
        long firstIndex;
        bool secondFails;        // the half that comes last answers an error at the index
        long secondIndex;
        std::uint32_t failedOid; // the identifier of the split request named by its error
    };
    const HalfCase cases[] = {
        {"second half fails on the split request, first half answered after", 1, true, 1, false, 0, 3},
        {"first half answered, then the second fails on the split request", 0, false, 0, true, 1, 3},
        {"first half fails at its second binding, second half answered after", 0, true, 2, false, 0, 2},
        {"both halves fail", 0, true, 1, true, 1, 1},
    };
    for (const HalfCase& c : cases) {
        SCOPED_TRACE(c.name);
        VSNMPRequestMultiplexor mux;
        Recorder three, two;
        mux.addSimpleRequest(AskedList(1, 3), &three);
        mux.addSimpleRequest(AskedList(2, 2), &two);
        std::vector<VSNMPPDU> out;
        mux.makeRequests(out);
        std::vector<VSNMPPDU> halves;
        mux.processResponse(ErrorResponse(out[0], SNMP_ERR_TOOBIG, 0), halves);
        ASSERT_EQ(2u, halves.size());
        const FakeAgent agent = AgentFor(2, 3);
        const VSNMPPDU& early = halves[c.firstToCome];
        const VSNMPPDU& late = halves[1 - c.firstToCome];
        std::vector<VSNMPPDU> again;
        std::vector<VSNMPPDU> next;
        mux.processResponse(c.firstFails ? ErrorResponse(early, SNMP_ERR_NOSUCHNAME, c.firstIndex) : agent.answer(early),
                            next);
        for (VSNMPPDU& pdu : next) {
            again.push_back(std::move(pdu));
        }
        mux.processResponse(c.secondFails ? ErrorResponse(late, SNMP_ERR_NOSUCHNAME, c.secondIndex) : agent.answer(late),
                            next);
        for (VSNMPPDU& pdu : next) {
            again.push_back(std::move(pdu));
        }
        // What was asked again (the unsplit request, the other half) is answered normally.
        for (const VSNMPPDU& pdu : again) {
            std::vector<VSNMPPDU> none;
            mux.processResponse(agent.answer(pdu), none);
            EXPECT_TRUE(none.empty());
        }
        EXPECT_TRUE(mux.isIdle());
        EXPECT_TRUE(three.answers.empty());
        ASSERT_EQ(1u, three.errors.size());
        EXPECT_EQ(3u, three.errors[0].first);
        EXPECT_EQ(Text(Asked(1, c.failedOid)), Text(three.errors[0].second));
        EXPECT_EQ(1u, two.answers.size()) << "the request beside the split one is answered";
    }
}

TEST(RequestMultiplexor, TooBigIsSplitAsOftenAsTheDeviceNeeds)
{
    VSNMPRequestMultiplexor mux;
    Recorder five, three;
    TableRecorder table;
    mux.addSimpleRequest(AskedList(1, 5), &five);
    mux.addSimpleRequest(AskedList(2, 3), &three);
    const VSNMPOID column = Oid(kBase, {9, 1});
    mux.addTableRequest({column}, &table, 0, VSNMPOID(), VSNMPOID());
    FakeAgent agent = AgentFor(2, 5);
    for (std::uint32_t row = 1; row <= 3; ++row) {
        agent.objects[Oid(column, {row})] = VSNMPVariable(static_cast<std::int32_t>(row));
    }
    // The device answers at most two bindings per PDU.
    Pump pump{mux, [&](const VSNMPPDU& request) {
                  return RequestOids(request).size() > 2 ? ErrorResponse(request, SNMP_ERR_TOOBIG, 0)
                                                         : agent.answer(request);
              }};
    pump.start();

    ASSERT_EQ(1u, five.answers.size());
    EXPECT_EQ(Text(Instances(AskedList(1, 5))), Text(five.answeredNames()));
    ASSERT_EQ(1u, three.answers.size());
    EXPECT_EQ(Text(Instances(AskedList(2, 3))), Text(three.answeredNames()));
    EXPECT_EQ(Text({Oid({1}), Oid({2}), Oid({3})}), Text(table.rows));
    ASSERT_EQ(1u, table.errors.size());
    EXPECT_EQ(0u, table.errors[0].first);
    EXPECT_TRUE(table.errors[0].second.empty());
    EXPECT_TRUE(five.errors.empty() && three.errors.empty());
    EXPECT_TRUE(mux.isIdle());
    EXPECT_FALSE(LeaksFound());
}

TEST(RequestMultiplexor, TooBigForOneIdentifierFailsTheRequest)
{
    LogCapture log("VF_SNMPSDK2");
    VSNMPRequestMultiplexor mux;
    Recorder recorder;
    mux.addSimpleRequest(AskedList(1, 1), &recorder);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    std::vector<VSNMPPDU> next;
    mux.processResponse(ErrorResponse(out[0], SNMP_ERR_TOOBIG, 0), next);
    EXPECT_TRUE(next.empty());
    EXPECT_TRUE(mux.isIdle());
    ASSERT_EQ(1u, recorder.errors.size());
    EXPECT_EQ(2u, recorder.errors[0].first);
    EXPECT_EQ(Text(Asked(1, 1)), Text(recorder.errors[0].second));
    EXPECT_TRUE(HasLine(log, kWarn, "SNMP Request Multiplexor: received tooBig for unsplittable packet (oids count < 2)"));
}

TEST(RequestMultiplexor, TooBigAtAnIndexFailsTheRequestItNames)
{
    VSNMPRequestMultiplexor mux;
    Recorder first, second;
    mux.addSimpleRequest(AskedList(1, 2), &first);
    mux.addSimpleRequest(AskedList(2, 2), &second);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    std::vector<VSNMPPDU> next;
    mux.processResponse(ErrorResponse(out[0], SNMP_ERR_TOOBIG, 3), next);
    ASSERT_EQ(1u, second.errors.size());
    EXPECT_EQ(2u, second.errors[0].first);
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(Text(AskedList(1, 2)), Text(RequestOids(next[0])));
}

// A response with fewer bindings than identifiers: the requests before the short point get
// their answers, nothing after it is called, and nothing is asked again.
TEST(RequestMultiplexor, ShortReplyIsSkippedFromTheShortPointOn)
{
    struct ShortCase {
        std::size_t bindings;
        std::vector<std::size_t> answered; // requests that got onValue
    };
    const ShortCase cases[] = {{0, {}}, {1, {0}}, {2, {0}}, {3, {0, 1}}};
    for (const ShortCase& c : cases) {
        SCOPED_TRACE("bindings: " + std::to_string(c.bindings));
        LogCapture log("VF_SNMP_SDK2");
        VSNMPRequestMultiplexor mux;
        Recorder recorders[3];
        TableRecorder table;
        mux.addSimpleRequest(AskedList(1, 1), &recorders[0]);
        mux.addSimpleRequest(AskedList(2, 2), &recorders[1]);
        mux.addSimpleRequest(AskedList(3, 1), &recorders[2]);
        std::vector<VSNMPPDU> out;
        mux.makeRequests(out);
        ASSERT_EQ(1u, out.size());
        const VSNMPPDU full = AgentFor(3, 2).answer(out[0]);
        std::vector<VSNMPVarBind> bindings;
        auto it = full.varBindList().begin();
        for (std::size_t i = 0; i < c.bindings; ++i, ++it) {
            bindings.emplace_back((*it).name, (*it).value);
        }
        std::vector<VSNMPPDU> next;
        mux.processResponse(Response(out[0].requestId(), bindings), next);
        EXPECT_TRUE(next.empty());
        EXPECT_TRUE(mux.isIdle());
        for (std::size_t r = 0; r < 3; ++r) {
            const bool expected =
                std::find(c.answered.begin(), c.answered.end(), r) != c.answered.end();
            EXPECT_EQ(expected ? 1u : 0u, recorders[r].answers.size()) << "request " << r;
            EXPECT_TRUE(recorders[r].errors.empty());
        }
        EXPECT_TRUE(HasLine(log, kError, "VSNMPRequestMultiplexor::processResponse: short pdu received, skipping"));
    }
}

TEST(RequestMultiplexor, ShortReplyDropsWhatItHadAlreadyPutBack)
{
    // The table request answers first and asks for its next row; the short point after it
    // drops that, so nothing is produced.
    VSNMPRequestMultiplexor mux;
    TableRecorder table;
    Recorder recorder;
    const VSNMPOID column = Oid(kBase, {9, 1});
    mux.addTableRequest({column}, &table, 0, VSNMPOID(), VSNMPOID());
    mux.addSimpleRequest(AskedList(1, 1), &recorder);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    std::vector<VSNMPPDU> next;
    mux.processResponse(Response(out[0].requestId(), {{Oid(column, {1}), VSNMPVariable(1)}}), next);
    EXPECT_EQ(1u, table.rows.size());
    EXPECT_TRUE(next.empty());
    EXPECT_TRUE(mux.isIdle());
    EXPECT_TRUE(recorder.answers.empty());
}

TEST(RequestMultiplexor, UnknownAndForgottenRequestIdsChangeNothing)
{
    LogCapture log("VF_SNMP_SDK2");
    VSNMPRequestMultiplexor mux;
    Recorder recorder;
    mux.addSimpleRequest(AskedList(1, 1), &recorder);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    ASSERT_EQ(1u, out.size());
    const FakeAgent agent = AgentFor(1, 1);

    std::vector<VSNMPPDU> next;
    VSNMPPDU stranger = agent.answer(out[0]);
    stranger.netSnmpPdu()->reqid += 1000;
    mux.processResponse(stranger, next);
    EXPECT_TRUE(next.empty());
    EXPECT_TRUE(recorder.answers.empty());
    EXPECT_FALSE(mux.isIdle());
    EXPECT_TRUE(HasLine(log, kError, "VSNMPRequestMultiplexor::processResponse: request id not found, skipping"));

    // The PDU still waits for its own answer...
    mux.processResponse(agent.answer(out[0]), next);
    EXPECT_EQ(1u, recorder.answers.size());
    EXPECT_TRUE(mux.isIdle());

    // ...and a forgotten one is no longer answered.
    Recorder forgotten;
    mux.addSimpleRequest(AskedList(1, 1), &forgotten);
    mux.makeRequests(out);
    ASSERT_EQ(1u, out.size());
    mux.forgetRequest(out[0].requestId());
    mux.forgetRequest(out[0].requestId() + 1000); // unknown: nothing
    EXPECT_TRUE(mux.isIdle());
    mux.processResponse(agent.answer(out[0]), next);
    EXPECT_TRUE(forgotten.answers.empty() && forgotten.errors.empty());
}

TEST(RequestMultiplexor, MakeRequestsForgetsEverySentPDU)
{
    VSNMPRequestMultiplexor mux;
    Recorder first, second;
    mux.addSimpleRequest(AskedList(1, 1), &first);
    std::vector<VSNMPPDU> old;
    mux.makeRequests(old);
    mux.addSimpleRequest(AskedList(2, 1), &second);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(Text(AskedList(2, 1)), Text(RequestOids(out[0])));
    std::vector<VSNMPPDU> next;
    mux.processResponse(AgentFor(2, 1).answer(old[0]), next);
    EXPECT_TRUE(first.answers.empty());
    EXPECT_FALSE(mux.isIdle());
}

TEST(RequestMultiplexor, AWalkThatEndsIsNotAskedAgainAndReportsItsEndOnce)
{
    VSNMPRequestMultiplexor mux;
    TableRecorder table;
    Recorder recorder;
    const VSNMPOID column = Oid(kBase, {9, 1});
    mux.addTableRequest({column}, &table, 0, VSNMPOID(), VSNMPOID());
    mux.addSimpleRequest(AskedList(1, 1), &recorder);
    mux.addTableRequest({}, &table, 0, VSNMPOID(), VSNMPOID()); // no columns: nothing queued
    FakeAgent agent = AgentFor(1, 1);
    for (std::uint32_t row = 1; row <= 3; ++row) {
        agent.objects[Oid(column, {row})] = VSNMPVariable(static_cast<std::int32_t>(row));
    }
    Pump pump{mux, [&](const VSNMPPDU& request) { return agent.answer(request); }};
    pump.start();

    ASSERT_EQ(4u, pump.sent.size());
    EXPECT_EQ(Text({column, Asked(1, 1)}), Text(pump.sent[0]));
    EXPECT_EQ(Text({Oid(column, {1})}), Text(pump.sent[1]));
    EXPECT_EQ(Text({Oid(column, {3})}), Text(pump.sent[3]));
    EXPECT_EQ(Text({Oid({1}), Oid({2}), Oid({3})}), Text(table.rows));
    ASSERT_EQ(1u, table.errors.size());
    EXPECT_EQ(0u, table.errors[0].first);
    EXPECT_TRUE(table.errors[0].second.empty());
    EXPECT_EQ(1u, recorder.answers.size());
    EXPECT_TRUE(mux.isIdle());
}

TEST(RequestMultiplexor, RequestsAddedByACallbackGoOutWithTheSameCall)
{
    struct Chaining : Recorder {
        Recorder later;
        void onValue(VSNMPRequestMultiplexor& mux, const VSNMPVarBindList::iterator& first,
                     const VSNMPVarBindList::iterator& last) override
        {
            Recorder::onValue(mux, first, last);
            mux.addSimpleRequest(AskedList(2, 1), &later);
        }
    } chaining;
    VSNMPRequestMultiplexor mux;
    mux.addSimpleRequest(AskedList(1, 1), &chaining);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    std::vector<VSNMPPDU> next;
    const FakeAgent agent = AgentFor(2, 1);
    mux.processResponse(agent.answer(out[0]), next);
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(Text(AskedList(2, 1)), Text(RequestOids(next[0])));
    std::vector<VSNMPPDU> none;
    mux.processResponse(agent.answer(next[0]), none);
    EXPECT_EQ(1u, chaining.later.answers.size());
}

// A binding that cannot be added fails its whole PDU: sent short, the answers would reach the
// wrong requests.
TEST(RequestMultiplexor, APDUWithABindingThatCannotBeAddedIsNotSent)
{
    VSNMPRequestMultiplexor mux;
    Recorder good, bad;
    mux.addSimpleRequest(AskedList(1, 2), &good);
    mux.addSimpleRequest({VSNMPOID(), Asked(2, 1)}, &bad); // the empty identifier cannot be sent
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(mux.isIdle());
    ASSERT_EQ(1u, good.errors.size());
    EXPECT_EQ(1u, good.errors[0].first);
    EXPECT_EQ(Text(Asked(1, 1)), Text(good.errors[0].second));
    ASSERT_EQ(1u, bad.errors.size());
    EXPECT_EQ(1u, bad.errors[0].first);
    EXPECT_TRUE(bad.errors[0].second.empty());
}

TEST(RequestMultiplexor, HandlersAskTheirOtherIdentifiersAgainAfterAPDUThatCouldNotBeBuilt)
{
    VSNMPRequestMultiplexor mux;
    const std::vector<VSNMPOID> badFirst = {VSNMPOID(), Asked(2, 1)};
    VSNMPSimpleGetNextHandler handler(badFirst.data(), 2);
    handler.addRequest(mux);
    std::vector<VSNMPPDU> out;
    mux.makeRequests(out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(Text(AskedList(2, 1)), Text(RequestOids(out[0])));
    std::vector<VSNMPPDU> next;
    mux.processResponse(AgentFor(2, 1).answer(out[0]), next);
    ASSERT_EQ(1u, handler.values.size());
    EXPECT_EQ(201, handler.values[0].asInt64());
}

// Halves of a split request that are never answered must not keep each other alive.
TEST(RequestMultiplexor, HalvesThatAreNeverAnsweredAreReleased)
{
    enum class Scenario { NoneAnswered, FirstOnly, SecondOnly, StartedOver, OneForgotten, SplitAgain };
    struct LeakCase {
        const char* name;
        Scenario scenario;
    };
    const LeakCase cases[] = {
        {"neither half answered", Scenario::NoneAnswered},
        {"only the first half answered", Scenario::FirstOnly},
        {"only the second half answered", Scenario::SecondOnly},
        {"makeRequests starts over with both halves out", Scenario::StartedOver},
        {"one half forgotten, the other answered", Scenario::OneForgotten},
        {"halves split again, none answered", Scenario::SplitAgain},
    };
    for (const LeakCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        {
            VSNMPRequestMultiplexor mux;
            mux.addSimpleRequest(AskedList(1, 4), &recorder);
            std::vector<VSNMPPDU> out;
            mux.makeRequests(out);
            std::vector<VSNMPPDU> halves;
            mux.processResponse(ErrorResponse(out[0], SNMP_ERR_TOOBIG, 0), halves);
            ASSERT_EQ(2u, halves.size());
            const FakeAgent agent = AgentFor(1, 4);
            std::vector<VSNMPPDU> next;
            switch (c.scenario) {
            case Scenario::NoneAnswered:
                break;
            case Scenario::FirstOnly:
                mux.processResponse(agent.answer(halves[0]), next);
                break;
            case Scenario::SecondOnly:
                mux.processResponse(agent.answer(halves[1]), next);
                break;
            case Scenario::StartedOver:
                mux.processResponse(agent.answer(halves[1]), next);
                mux.makeRequests(next);
                EXPECT_TRUE(mux.isIdle());
                break;
            case Scenario::OneForgotten:
                mux.forgetRequest(halves[0].requestId());
                mux.processResponse(agent.answer(halves[1]), next);
                EXPECT_TRUE(mux.isIdle());
                break;
            case Scenario::SplitAgain: {
                std::vector<VSNMPPDU> quarters;
                mux.processResponse(ErrorResponse(halves[0], SNMP_ERR_TOOBIG, 0), quarters);
                ASSERT_EQ(2u, quarters.size());
                mux.processResponse(agent.answer(quarters[1]), next);
                mux.forgetRequest(quarters[0].requestId());
                mux.processResponse(agent.answer(halves[1]), next);
                EXPECT_TRUE(mux.isIdle());
                break;
            }
            }
            EXPECT_TRUE(next.empty());
        }
        EXPECT_TRUE(recorder.answers.empty()) << "a half-answered request is never delivered";
        EXPECT_TRUE(recorder.errors.empty());
        EXPECT_FALSE(LeaksFound());
    }
}

} // namespace
