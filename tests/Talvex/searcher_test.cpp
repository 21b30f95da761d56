// The searcher object: what each constructor keeps of its export's arguments, the defaults it
// puts in place of missing ones, and the COM apartment it enters.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "Platform/ComApartment.h"
#include "Talvex/CPellora2_SearcherDlg.h"
#include "Talvex/IEEE1284Id.h"
#include "tests/Talvex/TalvexTestSupport.h"

namespace {

using talvextest::Utf8;

// The tests compare the addresses of these two functions with what the searcher has stored.
int Callback(const char16_t*) { return 1; }
void Query(int*, int*, void**, void**) {}

// The empty initialisers let a case name just the members it expects to be filled. A member left
// out is still checked and must be empty.
struct Expected {
    std::u16string address{}, community{}, devicePath{}, keyName{}, macAddress{}, startAddress{}, endAddress{};
};

// The searcher is made by a function, not stored ready-made, so that each construction happens
// inside the loop, under the trace of its own case.
struct ConstructorCase {
    const char* name;
    std::function<std::unique_ptr<CPellora2_SearcherDlg>()> make;
    Expected expected;
};

// Every text member is compared in each case, so an argument that lands in the wrong member shows
// up twice: once where it is missing and once where it does not belong.
TEST(SearcherConstructors, KeepTheirArgumentsAndDefaults)
{
    // These variables are captured by reference and their addresses go to the constructors, so
    // they stand outside the table and outlive each searcher.
    char16_t* out = nullptr;
    char16_t* outAddress = nullptr;
    int outKind = 0;
    using S = CPellora2_SearcherDlg;
    // Null and empty are not the same everywhere. In the device constructor an empty community
    // stays empty, while null gives public and also copies the address to the device path. The
    // automatic and range searches turn both into public, and a null or empty key name becomes
    // Veltrix.
    const ConstructorCase cases[] = {
        {"device, community given", [&] { return std::make_unique<S>(u"10.0.0.1", &out, u"private"); },
         {.address = u"10.0.0.1", .community = u"private"}},
        {"device, empty community stays empty", [&] { return std::make_unique<S>(u"10.0.0.1", &out, u""); },
         {.address = u"10.0.0.1"}},
        {"device, null community: public and the address as device path",
         [&] { return std::make_unique<S>(u"\\\\?\\usb#1", &out, nullptr); },
         {.address = u"\\\\?\\usb#1", .community = u"public", .devicePath = u"\\\\?\\usb#1"}},
        {"automatic search, empty community", [&] { return std::make_unique<S>(&out, 2, u"", Callback); },
         {.community = u"public"}},
        {"automatic search, null community", [&] { return std::make_unique<S>(&out, 0, nullptr, Callback); },
         {.community = u"public"}},
        {"automatic search, community given", [&] { return std::make_unique<S>(&out, 1, u"c", Callback); },
         {.community = u"c"}},
        {"range, empty community",
         [&] { return std::make_unique<S>(&out, u"10.0.0.1", u"10.0.0.9", u"", Callback); },
         {.community = u"public", .startAddress = u"10.0.0.1", .endAddress = u"10.0.0.9"}},
        {"range, null texts", [&] { return std::make_unique<S>(&out, nullptr, nullptr, nullptr, Callback); },
         {.community = u"public"}},
        {"address query, null key name",
         [&] { return std::make_unique<S>(u"10.0.0.1", u"00:11", Query, 1, nullptr, nullptr); },
         {.address = u"10.0.0.1", .keyName = u"Veltrix", .macAddress = u"00:11"}},
        {"address query, empty key name",
         [&] { return std::make_unique<S>(u"10.0.0.1", u"00:11", Query, 1, u"", nullptr); },
         {.address = u"10.0.0.1", .keyName = u"Veltrix", .macAddress = u"00:11"}},
        {"address query, key name given",
         [&] { return std::make_unique<S>(u"10.0.0.1", u"00:11", Query, 1, u"App", nullptr); },
         {.address = u"10.0.0.1", .keyName = u"App", .macAddress = u"00:11"}},
        {"cache look-up, null key name",
         [&] { return std::make_unique<S>(u"00:11", 1, nullptr, &outAddress, &outKind); },
         {.keyName = u"Veltrix", .macAddress = u"00:11"}},
        {"cache look-up, empty key name", [&] { return std::make_unique<S>(u"00:11", 1, u"", &outAddress, &outKind); },
         {.keyName = u"Veltrix", .macAddress = u"00:11"}},
        {"cache update, model name as device path",
         [&] { return std::make_unique<S>(u"10.0.0.1", u"00:11", u"ACME 1", u""); },
         {.address = u"10.0.0.1", .devicePath = u"ACME 1", .keyName = u"Veltrix", .macAddress = u"00:11"}},
        {"cache update, key name given", [&] { return std::make_unique<S>(u"10.0.0.1", u"00:11", u"M", u"App"); },
         {.address = u"10.0.0.1", .devicePath = u"M", .keyName = u"App", .macAddress = u"00:11"}},
    };
    for (const ConstructorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto searcher = c.make();
        const Expected& e = c.expected;
        EXPECT_EQ(Utf8(searcher->address), Utf8(e.address));
        EXPECT_EQ(Utf8(searcher->community), Utf8(e.community));
        EXPECT_EQ(Utf8(searcher->devicePath), Utf8(e.devicePath));
        EXPECT_EQ(Utf8(searcher->keyName), Utf8(e.keyName));
        EXPECT_EQ(Utf8(searcher->macAddress), Utf8(e.macAddress));
        EXPECT_EQ(Utf8(searcher->startAddress), Utf8(e.startAddress));
        EXPECT_EQ(Utf8(searcher->endAddress), Utf8(e.endAddress));
        // The address queries in the table pass null for this name; the next test passes a real
        // one.
        EXPECT_TRUE(searcher->communityValueName.empty()) << "nothing passes a community value name";
        EXPECT_EQ(searcher->result, 0);
        EXPECT_EQ(searcher->deviceDocument, nullptr);
        // The constructors of the exports that search make a wrapper; the cache's do not.
        const std::string name = c.name;
        // The expectation is taken from the start of the case's name, so the names are part of the
        // test. A renamed case may change what is expected of its wrapper.
        const bool searches = name.starts_with("device") || name.starts_with("automatic") ||
                              name.starts_with("range") || name.starts_with("address query");
        EXPECT_EQ(searcher->wrapper != nullptr, searches);
        EXPECT_EQ(searcher->collector, nullptr);
        EXPECT_TRUE(searcher->devices.empty());
        // Construction only stores arguments: the result is 0, there are no devices, and the
        // search does not count as done.
        EXPECT_FALSE(searcher->searchDone.load());
    }
}

// Outputs and callbacks are kept as the caller's own addresses, so the checks compare pointers and
// not contents.
TEST(SearcherConstructors, KeepTheCallersVariablesAndCallbacks)
{
    char16_t* out = nullptr;
    char16_t* outAddress = nullptr;
    int outKind = 0;
    const CPellora2_SearcherDlg automatic(&out, 2, nullptr, Callback);
    EXPECT_EQ(automatic.outDocument, &out);
    EXPECT_EQ(automatic.searchMode, 2);
    EXPECT_EQ(automatic.deviceCallback, &Callback);
    // A null callback is accepted and kept as null, with no default put in its place.
    const CPellora2_SearcherDlg range(&out, u"a", u"b", nullptr, nullptr);
    EXPECT_EQ(range.deviceCallback, nullptr);
    const CPellora2_SearcherDlg query(u"a", u"b", Query, 7, nullptr, u"Value");
    EXPECT_EQ(query.queryCallback, &Query);
    EXPECT_EQ(Utf8(query.communityValueName), "Value");
    // Building the query allocates neither of the two blocks.
    EXPECT_EQ(query.queryAddressBlock, nullptr);
    EXPECT_EQ(query.queryMacBlock, nullptr);
    const CPellora2_SearcherDlg lookup(u"m", 1, nullptr, &outAddress, &outKind);
    EXPECT_EQ(lookup.outAddress, &outAddress);
    EXPECT_EQ(lookup.outKind, &outKind);
    // A cache look-up has no document to fill, so this output stays null beside the two that were
    // given.
    EXPECT_EQ(lookup.outDocument, nullptr);
}

// Each constructor enters a single-threaded apartment on its thread and nothing leaves it.
TEST(SearcherConstructors, EnterASingleThreadedApartment)
{
    // A thread of its own starts with a count of zero. On the test's thread the entries left by
    // the searchers of other tests would be counted too.
    std::thread([] {
        char16_t* out = nullptr;
        {
            const CPellora2_SearcherDlg first(u"a", &out, nullptr);
            EXPECT_EQ(Platform::ComApartmentCount(), 1u);
            EXPECT_EQ(Platform::ComApartmentModeOfThread(), Platform::ComApartmentMode::SingleThreaded);
            // This one is built by the cache update's constructor, which enters the apartment as
            // well. It is the second entry in the same mode, so the count rises to 2.
            const CPellora2_SearcherDlg second(u"a", u"b", u"c", u"d");
            EXPECT_EQ(Platform::ComApartmentCount(), 2u);
        }
        // Both searchers are destroyed here and the count has not gone down, so the destructor
        // does not leave the apartment.
        EXPECT_EQ(Platform::ComApartmentCount(), 2u);
        // Gives back the two entries by hand, one call for each constructor.
        Platform::ComUninitialize();
        Platform::ComUninitialize();
    }).join();
}

TEST(SearcherStatics, KeyWordAndEmptyModelLists)
{
    // The same text that the constructors put in place of a missing key name.
    EXPECT_EQ(Utf8(SNMPSettingsKeyWord), "Veltrix");
    // Both lists start empty, and the test that fills them clears them again. A failure here may
    // therefore come from another test that left names behind.
    EXPECT_TRUE(networkScannerModels.empty());
    EXPECT_TRUE(localScannerModels.empty());
}

} // namespace
