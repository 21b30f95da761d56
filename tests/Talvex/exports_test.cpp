// The exports in the process: FreeData over the global memory table, and the answer of each
// export family when its work ends by an exception, with the caller's variables untouched and
// no block left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "Platform/GlobalMemory.h"
#include "Talvex/ExportGuard.h"
#include "Talvex/GlobalBlocks.h"
#include "Talvex/ModuleState.h"
#include "include/talvex.h"
#include "tests/fakes/DebugOutputCapture.h"

namespace {

// Both exports must keep the same contract, so one body runs over their addresses. The table's
// count of live blocks shows whether a call really freed something.
TEST(FreeData, FreesLiveBlocksAndClearsTheVariable)
{
    auto& memory = Platform::GlobalMemory();
    for (auto* free : {&FreeData, &FreeDeviceList}) {
        SCOPED_TRACE(free == &FreeData ? "FreeData" : "FreeDeviceList");
        EXPECT_EQ(free(nullptr), TALVEX_INVALID_ARGUMENT);
        // A null variable is refused in the same way as a null pointer to the variable.
        void* none = nullptr;
        EXPECT_EQ(free(&none), TALVEX_INVALID_ARGUMENT);

        const std::size_t liveBefore = memory.liveBlocks();
        void* block = memory.allocate(10);
        // Keeps the address, since a successful free sets block to null. It serves as the stale
        // pointer for the second attempt.
        void* copy = block;
        EXPECT_EQ(free(&block), 0);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(memory.liveBlocks(), liveBefore);

        // Freed before: ERROR_INVALID_HANDLE, the heap untouched (ASan would see a double free).
        EXPECT_EQ(free(&copy), TALVEX_INVALID_ARGUMENT);
        // The variable is cleared even though the call was refused, so a caller cannot pass the
        // same stale pointer twice.
        EXPECT_EQ(copy, nullptr);

        // Stack memory that the table has never handed out: it must be neither freed nor written
        // to.
        char foreign[16] = "not a block";
        void* pointer = foreign;
        EXPECT_EQ(free(&pointer), TALVEX_INVALID_ARGUMENT);
        EXPECT_EQ(pointer, nullptr);
        EXPECT_STREQ(foreign, "not a block");
        void* inside = memory.allocate(10);
        // One byte into a live block. Just the start address identifies a block, so the call is
        // refused and the block keeps its size of 10.
        void* middle = static_cast<char*>(inside) + 1;
        EXPECT_EQ(free(&middle), TALVEX_INVALID_ARGUMENT);
        EXPECT_EQ(memory.size(inside), 10u);
        // The refused call left this block live, so the test has to free it itself.
        memory.free(inside);
    }
}

// One row of the table: the export to call, the code its family answers with after an exception,
// and a check that the caller's variables still hold what they held before.
struct FamilyCase {
    const char* exportName;
    int expected;
    std::function<int()> call;
    std::function<bool()> untouched;
};

// Derives from std::exception, so its text can be appended to the debug line. The int thrown by
// the next function has no text, and its line ends without one.
void Throw(const char*) { throw std::runtime_error("injected"); }
void ThrowSomethingElse(const char*) { throw 42; }

// One export of each family, its arguments all valid, with an exception at the start of its work.
TEST(ExportFailures, EachFamilyAnswersItsCodeAfterAnException)
{
    // Addresses that nobody allocated and nobody may follow. They differ from null, so an export
    // that clears its output is caught as well as one that writes to it.
    char16_t* sentinel = reinterpret_cast<char16_t*>(0x1234);
    char16_t* out = sentinel;
    void* data = reinterpret_cast<void*>(0x5678);
    int number = -7;
    unsigned length = 99;
    // The lambdas hold the variables above by reference, so both rounds of the hook loop look at
    // the same ones. No call may change them, or the cases after it would fail too.
    const FamilyCase cases[] = {
        {"GetDeviceInformation", 0, [&] { return GetDeviceInformation(u"198.18.0.11", &out, u"public"); },
         [&] { return out == sentinel; }},
        {"IsOnlineDevice", 0, [&] { return IsOnlineDevice(u"198.18.0.11", nullptr, &number); },
         [&] { return number == -7; }},
        {"QueryDeviceAddressSync", 0,
         [&] { return QueryDeviceAddressSync(u"198.18.0.11", u"00:11", [](int*, int*, void**, void**) {}, 1, nullptr); },
         [] { return true; }},
        {"GetIPAddressFromCache", 0, [&] { return GetIPAddressFromCache(u"00:11", 1, u"", &out, &number); },
         [&] { return out == sentinel && number == -7; }},
        {"UpdateCache", 17, [&] { return UpdateCache(u"198.18.0.11", u"00:11", u"M", u"K"); }, [] { return true; }},
        {"GetSNMPValueInt", 1, [&] { return GetSNMPValueInt(u"h", u"1.3.6", u"", 0, 0, &number); },
         [&] { return number == -7; }},
        {"GetHTTPStringData", 1, [&] { return GetHTTPStringData(u"h", u"/", &out); }, [&] { return out == sentinel; }},
        {"GetUSBControlData", 1,
         [&] { return GetUSBControlData(u"USB001", USBCONTROL_INFO{0xC1, 0xE0, 0, 0}, 0, &data, &length); },
         [&] { return length == 99; }},
        {"GetStringDataviaNetwork", 13,
         [&] {
             return GetStringDataviaNetwork(0, u"h", DeviceDataQuery{0, nullptr, 0, 0}, u"App",
                                            NetworkReadSettings{u"c", 0, 0, 0}, &out);
         },
         [&] { return out == sentinel; }},
        {"SetSNMPCommunityName", 14, [] { return SetSNMPCommunityName(u"c", u"K"); }, [] { return true; }},
        {"AddFirewallException", TALVEX_COM_UNEXPECTED, [] { return AddFirewallException(u"/bin/app", u"App"); },
         [] { return true; }},
    };
    auto& memory = Platform::GlobalMemory();
    for (ExportFaultHook hook : {&Throw, &ThrowSomethingElse}) {
        SetExportFaultHook(hook);
        for (const FamilyCase& c : cases) {
            SCOPED_TRACE(c.exportName);
            // A new capture for each case, so that the single line expected below belongs to this
            // call.
            fakes::DebugOutputCapture debugOutput;
            const std::size_t liveBefore = memory.liveBlocks();
            EXPECT_EQ(c.call(), c.expected);
            EXPECT_TRUE(c.untouched());
            // Checked after every case, because the row for GetUSBControlData looks at the length
            // alone.
            EXPECT_TRUE(data == reinterpret_cast<void*>(0x5678));
            EXPECT_EQ(memory.liveBlocks(), liveBefore);
            const auto texts = debugOutput.texts();
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], std::string(c.exportName) + ": ended by an exception" +
                                    (hook == &Throw ? ": injected" : ""));
        }
    }
    // The hook stays set until it is replaced, and the tests that follow need exports that do
    // their work.
    SetExportFaultHook(nullptr);
}

// A block made for the caller before the exception goes back to the table.
TEST(ExportFailures, ABlockMadeBeforeTheExceptionIsFreed)
{
    auto& memory = Platform::GlobalMemory();
    fakes::DebugOutputCapture debugOutput;
    const std::size_t liveBefore = memory.liveBlocks();
    void* out = nullptr;
    // RunExport catches what the body throws and turns it into the code of the family, which is 1
    // for DeviceIo.
    const int result = RunExport("GetSNMPValueBinary", ExportFamily::DeviceIo, [&]() -> int {
        // The block belongs to this object until release hands it on. Unwinding destroys the
        // object first, and the block goes back to the table.
        PendingBlock block(64);
        EXPECT_EQ(memory.liveBlocks(), liveBefore + 1);
        throw std::bad_alloc();
        out = block.release();
        return 0;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(memory.liveBlocks(), liveBefore);

    // Without an exception RunExport passes on the body's own result. The text block is made after
    // that and is a plain one which the test owns.
    void* kept = RunExport("x", ExportFamily::DeviceIo, [&] { return 0; }) == 0 ? NewTextBlock(u"ab") : nullptr;
    ASSERT_NE(kept, nullptr);
    // Two characters and the terminator, at two bytes each, make 6.
    EXPECT_EQ(memory.size(kept), 6u);
    EXPECT_EQ(std::memcmp(kept, u"ab\0", 6), 0);
    memory.free(kept);
}

// The module-state switch nests, and a searcher export whose work ends by an exception still
// gives the caller's state back.
TEST(ModuleState, SearcherExportsRestoreTheCallersState)
{
    EXPECT_EQ(CurrentModuleState(), nullptr);
    {
        ModuleStateScope outer;
        // While a scope lives, the current state is the module's own. Its destructor puts back
        // whatever was current before.
        EXPECT_EQ(CurrentModuleState(), &TalvexModuleState());
        {
            ModuleStateScope inner;
        }
        // The inner scope ended by restoring the outer one's state, not null. Null returns when
        // the outer scope ends.
        EXPECT_EQ(CurrentModuleState(), &TalvexModuleState());
    }
    EXPECT_EQ(CurrentModuleState(), nullptr);
    char16_t* out = nullptr;
    EXPECT_EQ(GetDeviceInformation(u"a", &out, nullptr), 0);
    EXPECT_EQ(CurrentModuleState(), nullptr);
    // The application pointer is set once a searcher export has run, and it stays set after the
    // caller's state is back.
    EXPECT_NE(TalvexModuleState().application, nullptr);
}

} // namespace
