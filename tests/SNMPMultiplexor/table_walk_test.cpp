// The table walk against a scripted GET-NEXT agent: rows in order, columns that end or lag
// behind the others, the row bounds, and agents that answer out of order.

#include "Cmn/SNMPSDK2/VSNMPSimpleTableWalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedResponder.h"
#include "tests/SNMPSDK2/LogLines.h"
#include "tests/Startup/LogCapture.h"

namespace {

using namespace mux_test;
using snmp_test::HasLine;

const VSNMPOID kEntry = Oid({1, 3, 6, 1, 2, 1, 2, 2, 1}); // ifEntry
const VSNMPOID kColA = Oid(kEntry, {2});
const VSNMPOID kColB = Oid(kEntry, {6});
const VSNMPOID kAfterTable = Oid({1, 3, 6, 1, 2, 1, 3, 1}); // the next object of the agent's tree

// Records what a walk delivers: each row as "index[column=value ...]".
struct WalkRecorder : VSNMPTableWalk::VCallback {
    std::vector<std::string> rows;
    int ends = 0;
    std::size_t stopAtRow = 0; // answer true on this row (from 1); 0: never

    bool onRow(const VSNMPOID& rowIndex, const VSNMPVarBindMap& row) override
    {
        std::string text = Text(rowIndex) + "[";
        bool firstColumn = true;
        for (const auto& [column, value] : row) {
            text += (firstColumn ? "" : " ") + std::to_string(column.at(column.size() - 1)) + "=" +
                    std::to_string(value.asInt64());
            firstColumn = false;
        }
        rows.push_back(text + "]");
        return rows.size() == stopAtRow;
    }
    void onEnd() override { ++ends; }
};

// Drives a walk against the agent until it leaves nothing to ask; records every request.
// answer lets a case change the agent's answers.
struct WalkRun {
    std::vector<std::string> asked;
    WalkRecorder recorder;

    void run(VSNMPSimpleTableWalk& walk, const FakeAgent& agent, std::vector<VSNMPOID> next,
             std::size_t extraBindings = 0)
    {
        for (int guard = 0; !next.empty() && guard < 100; ++guard) {
            asked.push_back(Text(next));
            VSNMPVarBindList response;
            for (const VSNMPOID& oid : next) {
                response.add(agent.next(oid));
            }
            for (std::size_t i = 0; i < extraBindings; ++i) {
                response.add(kAfterTable, VSNMPVariable(0));
            }
            walk.processResponse(response.begin(), response.end(), recorder, next);
        }
    }
};

FakeAgent Table(const std::vector<std::pair<VSNMPOID, std::vector<std::uint32_t>>>& columns, bool objectAfter)
{
    FakeAgent agent;
    for (const auto& [column, rows] : columns) {
        for (std::uint32_t row : rows) {
            agent.objects[Oid(column, {row})] = VSNMPVariable(static_cast<std::int32_t>(row * 10));
        }
    }
    if (objectAfter) {
        agent.objects[Oid(kAfterTable, {0})] = VSNMPVariable(7);
    }
    return agent;
}

struct WalkCase {
    const char* name;
    std::vector<VSNMPOID> columns;
    FakeAgent agent;
    std::uint32_t maxRows;
    VSNMPOID firstRowIndex;
    VSNMPOID lastRowIndex;
    std::size_t stopAtRow;
    std::vector<std::string> rows;
    std::size_t requests;
};

TEST(SimpleTableWalk, DeliversRowsUntilTheWalkEnds)
{
    const std::vector<std::uint32_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const WalkCase cases[] = {
        {"one column, the end is another object", {kColA}, Table({{kColA, {1, 2, 3}}}, true), 0, {}, {}, 0,
         {"1[2=10]", "2[2=20]", "3[2=30]"}, 4},
        {"one column, the end is endOfMibView", {kColA}, Table({{kColA, {1, 2, 3}}}, false), 0, {}, {}, 0,
         {"1[2=10]", "2[2=20]", "3[2=30]"}, 4},
        {"second column without a value in row 2", {kColA, kColB}, Table({{kColA, {1, 2, 3}}, {kColB, {1, 3}}}, true),
         0, {}, {}, 0, {"1[2=10 6=10]", "2[2=20]", "3[2=30 6=30]"}, 4},
        {"first column shorter than the second", {kColA, kColB}, Table({{kColA, {1}}, {kColB, {1, 2}}}, false), 0, {},
         {}, 0, {"1[2=10 6=10]", "2[6=20]"}, 3},
        {"maxRows 5 on a 10-row table", {kColA}, Table({{kColA, ten}}, true), 5, {}, {}, 0,
         {"1[2=10]", "2[2=20]", "3[2=30]", "4[2=40]", "5[2=50]"}, 5},
        {"onRow stops on the first row", {kColA}, Table({{kColA, {1, 2, 3}}}, true), 0, {}, {}, 1, {"1[2=10]"}, 1},
        {"lastRowIndex 2", {kColA}, Table({{kColA, {1, 2, 3}}}, true), 0, {}, Oid({2}), 0, {"1[2=10]", "2[2=20]"}, 2},
        {"firstRowIndex 2", {kColA}, Table({{kColA, {1, 2, 3}}}, true), 0, Oid({2}), {}, 0, {"3[2=30]"}, 2},
        {"empty table", {kColA, kColB}, Table({}, true), 0, {}, {}, 0, {}, 1},
        {"row indexes of several parts", {kColA}, [] {
             FakeAgent agent;
             agent.objects[Oid(kColA, {10, 1})] = VSNMPVariable(1);
             agent.objects[Oid(kColA, {10, 2})] = VSNMPVariable(2);
             return agent;
         }(),
         0, {}, {}, 0, {"10.1[2=1]", "10.2[2=2]"}, 3},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        VSNMPSimpleTableWalk walk;
        std::vector<VSNMPOID> next;
        walk.start(c.columns, next, c.maxRows, c.firstRowIndex, c.lastRowIndex);
        std::vector<VSNMPOID> expectedFirst;
        for (const VSNMPOID& column : c.columns) {
            expectedFirst.push_back(column + c.firstRowIndex);
        }
        EXPECT_EQ(Text(expectedFirst), Text(next));
        WalkRun run;
        run.recorder.stopAtRow = c.stopAtRow;
        run.run(walk, c.agent, next);
        EXPECT_EQ(c.rows, run.recorder.rows);
        EXPECT_EQ(1, run.recorder.ends) << "the end is reported exactly once";
        EXPECT_EQ(c.requests, run.asked.size());
    }
}

TEST(SimpleTableWalk, ALaggingColumnIsAskedAgainFromTheSamePlace)
{
    VSNMPSimpleTableWalk walk;
    std::vector<VSNMPOID> next;
    walk.start({kColA, kColB}, next, 0, VSNMPOID(), VSNMPOID());
    WalkRun run;
    run.run(walk, Table({{kColA, {1, 2, 3}}, {kColB, {1, 3}}}, true), next);
    ASSERT_EQ(4u, run.asked.size());
    EXPECT_EQ(Text({Oid(kColA, {1}), Oid(kColB, {1})}), run.asked[1]);
    EXPECT_EQ(Text({Oid(kColA, {2}), Oid(kColB, {1})}), run.asked[2]);
    EXPECT_EQ(Text({Oid(kColA, {3}), Oid(kColB, {3})}), run.asked[3]);
}

TEST(SimpleTableWalk, AResponseOfAnotherSizeIsLoggedAndUsed)
{
    StartupTest::LogCapture log("VF_SNMP_SDK2");
    VSNMPSimpleTableWalk walk;
    std::vector<VSNMPOID> next;
    walk.start({kColA}, next, 0, VSNMPOID(), VSNMPOID());
    WalkRun run;
    run.run(walk, Table({{kColA, {1, 2}}}, true), next, 1);
    EXPECT_EQ((std::vector<std::string>{"1[2=10]", "2[2=20]"}), run.recorder.rows);
    EXPECT_EQ(1, run.recorder.ends);
    EXPECT_TRUE(HasLine(log, 40000, "VSNMPSimpleTableWalk::processResponse: m_column_oids/response varbind list size mismatch"));
    EXPECT_TRUE(HasLine(log, 10000, "VSNMPSimpleTableWalk::processResponse: no row id, done"));

    // Fewer bindings than columns: the column without an answer leaves the walk.
    VSNMPSimpleTableWalk two;
    two.start({kColA, kColB}, next, 0, VSNMPOID(), VSNMPOID());
    VSNMPVarBindList response;
    response.add(Oid(kColA, {1}), VSNMPVariable(1));
    WalkRecorder recorder;
    two.processResponse(response.begin(), response.end(), recorder, next);
    EXPECT_EQ((std::vector<std::string>{"1[2=1]"}), recorder.rows);
    EXPECT_EQ(Text({Oid(kColA, {1})}), Text(next));
}

// Agents that answer something no GET-NEXT may answer, or an exception: the column ends rather
// than being asked the same place for ever.
TEST(SimpleTableWalk, AnswersThatDoNotMoveOnEndTheirColumn)
{
    struct BadAnswer {
        const char* name;
        std::vector<VSNMPVarBind> answer; // the answer to the row-1 request, one binding per column
        std::vector<std::string> rows;    // rows delivered by it
        std::size_t columnsLeft;
    };
    const BadAnswer cases[] = {
        {"the asked identifier again", {{Oid(kColA, {1}), VSNMPVariable(1)}, {Oid(kColB, {2}), VSNMPVariable(2)}},
         {"2[6=2]"}, 1},
        {"an identifier before the asked one", {{Oid(kColA, {0}), VSNMPVariable(1)}, {Oid(kColB, {2}), VSNMPVariable(2)}},
         {"2[6=2]"}, 1},
        {"noSuchInstance", {{Oid(kColA, {2}), VSNMPVariable(VSNMPVariableType::NoSuchInstance)},
                            {Oid(kColB, {2}), VSNMPVariable(2)}},
         {"2[6=2]"}, 1},
        {"endOfMibView in every column", {{Oid(kColA, {1}), VSNMPVariable(VSNMPVariableType::EndOfMibView)},
                                          {Oid(kColB, {1}), VSNMPVariable(VSNMPVariableType::EndOfMibView)}},
         {}, 0},
        {"the column itself", {{kColA, VSNMPVariable(1)}, {kColB, VSNMPVariable(1)}}, {}, 0},
    };
    for (const BadAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        VSNMPSimpleTableWalk walk;
        std::vector<VSNMPOID> next;
        walk.start({kColA, kColB}, next, 0, Oid({1}), VSNMPOID());
        VSNMPVarBindList response;
        for (const VSNMPVarBind& binding : c.answer) {
            response.add(binding);
        }
        WalkRecorder recorder;
        walk.processResponse(response.begin(), response.end(), recorder, next);
        EXPECT_EQ(c.rows, recorder.rows);
        EXPECT_EQ(c.columnsLeft, next.size());
        EXPECT_EQ(c.columnsLeft == 0 ? 1 : 0, recorder.ends);
    }

    // An agent that answers the same row for ever: the walk still ends.
    FakeAgent stuck;
    VSNMPSimpleTableWalk walk;
    std::vector<VSNMPOID> next;
    walk.start({kColA}, next, 0, VSNMPOID(), VSNMPOID());
    WalkRecorder recorder;
    int requests = 0;
    for (; !next.empty() && requests < 100; ++requests) {
        VSNMPVarBindList response;
        response.add(Oid(kColA, {1}), VSNMPVariable(1));
        walk.processResponse(response.begin(), response.end(), recorder, next);
    }
    EXPECT_EQ(2, requests);
    EXPECT_EQ(1u, recorder.rows.size());
    EXPECT_EQ(1, recorder.ends);
}

TEST(SimpleTableWalk, StartRestartsTheWalk)
{
    VSNMPSimpleTableWalk walk;
    std::vector<VSNMPOID> next;
    walk.start({kColA}, next, 1, VSNMPOID(), VSNMPOID());
    WalkRun first;
    first.run(walk, Table({{kColA, {1, 2}}}, true), next);
    EXPECT_EQ(1u, first.recorder.rows.size());

    walk.start({kColB}, next, 0, VSNMPOID(), VSNMPOID());
    EXPECT_EQ(0u, walk.rowCount());
    WalkRun second;
    second.run(walk, Table({{kColB, {4, 5}}}, true), next);
    EXPECT_EQ((std::vector<std::string>{"4[6=40]", "5[6=50]"}), second.recorder.rows);
}

} // namespace
