// Name resolution over a scripted getaddrinfo: ordering, protocol collapse, filtering, and the
// error mappings from the host's errors to the framework's results.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/NetSDK/VNetResult.h"
#include "Cmn/NetSDK/VResolver.h"
#include "Platform/Winsock.h"
#include "tests/NetSDK/NetTestText.h"
#include "tests/fakes/FakeResolver.h"

using namespace VeltrixFramework::NetSDK;
using VeltrixFramework::Common::VString;

namespace {

using FakeElement = fakes::FakeAddrInfoElement;

class Resolver : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(script.liveLists, 0) << "an address list was not freed"; }

    fakes::FakeResolver script;
};

std::vector<std::string> Texts(const std::vector<VResolvedEndpoint>& entries)
{
    std::vector<std::string> out;
    for (const VResolvedEndpoint& e : entries)
        out.push_back(Narrow(e.endpoint.toString()) + "/" + std::to_string(e.protocolKind));
    return out;
}

TEST_F(Resolver, EmptyHostIsMisuse)
{
    std::vector<VResolvedEndpoint> out(3);
    EXPECT_EQ(VResolver().resolve(VString(), out), VNetResult::MISUSE);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(script.calls, 0);
}

TEST_F(Resolver, LiteralNeverReachesTheResolver)
{
    std::vector<VResolvedEndpoint> out;
    EXPECT_EQ(VResolver(ProtocolUDP).resolve(VString(u"192.168.0.1"), out), VNetResult::SUCCESS);
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"192.168.0.1/2"}));
    EXPECT_EQ(VResolver().resolve(VString(u"[fe80::1%3]"), out), VNetResult::SUCCESS);
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"[fe80::1%3]/0"}));
    EXPECT_EQ(script.calls, 0);

    VIPAddress address;
    EXPECT_TRUE(VIPAddress::resolve(VString(u"10.9.8.7"), address));
    EXPECT_EQ(script.calls, 0);
}

TEST_F(Resolver, RestrictedFamilyReadsOnlyItsGrammar)
{
    VResolver resolver;
    resolver.restrictFamily(true);
    script.elements = {{"2001:db8::5", 0}};
    std::vector<VResolvedEndpoint> out;
    // An IPv4 literal is no IPv6 literal: it goes to the resolver, asked for IPv6 only.
    EXPECT_EQ(resolver.resolve(VString(u"10.0.0.1"), out), VNetResult::SUCCESS);
    EXPECT_EQ(script.calls, 1);
    EXPECT_EQ(script.hints.ai_family, AF_INET6);
}

TEST_F(Resolver, HostNameSortedIPv4First)
{
    script.elements = {{"2001:db8::1", IPPROTO_UDP}, {"10.0.0.9", IPPROTO_UDP}, {"10.0.0.2", IPPROTO_UDP},
                       {"::1", IPPROTO_UDP}, {"200.0.0.1", IPPROTO_UDP}};
    std::vector<VResolvedEndpoint> out;
    ASSERT_EQ(VResolver().resolve(VString(u"printer.example"), out), VNetResult::SUCCESS);
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"10.0.0.2/2", "10.0.0.9/2", "200.0.0.1/2", "[::1]/2",
                                                    "[2001:db8::1]/2"}));
    EXPECT_EQ(script.host, "printer.example");
    EXPECT_EQ(script.hints.ai_family, AF_UNSPEC);
    EXPECT_EQ(script.hints.ai_flags, 0);
    EXPECT_EQ(script.hints.ai_socktype, 0);
    EXPECT_EQ(script.hints.ai_protocol, 0);

    VResolvedEndpoint first;
    ASSERT_EQ(VResolver().resolveFirst(VString(u"printer.example"), first), VNetResult::SUCCESS);
    EXPECT_EQ(Narrow(first.endpoint.toString()), "10.0.0.2");

    VIPAddress address;
    ASSERT_TRUE(VIPAddress::resolve(VString(u"printer.example"), address));
    EXPECT_EQ(Narrow(address.toString()), "10.0.0.2");
}

struct CollapseCase {
    const char* name;
    std::uint32_t resolverKind;
    std::vector<FakeElement> elements;
    VNetResult result;
    std::vector<std::string> entries;
};

TEST_F(Resolver, ProtocolCollapseAndFiltering)
{
    const CollapseCase cases[] = {
        {"TCP and UDP of one address collapse to any", ProtocolAny,
         {{"10.0.0.1", IPPROTO_TCP}, {"10.0.0.1", IPPROTO_UDP}}, VNetResult::SUCCESS, {"10.0.0.1/0"}},
        {"the same protocol twice keeps its kind", ProtocolAny,
         {{"10.0.0.1", IPPROTO_UDP}, {"10.0.0.1", IPPROTO_UDP}}, VNetResult::SUCCESS, {"10.0.0.1/2"}},
        {"any after a protocol gives any", ProtocolAny, {{"10.0.0.1", IPPROTO_UDP}, {"10.0.0.1", 0}},
         VNetResult::SUCCESS, {"10.0.0.1/0"}},
        {"one protocol per address", ProtocolAny, {{"10.0.0.1", IPPROTO_TCP}, {"10.0.0.2", IPPROTO_UDP}},
         VNetResult::SUCCESS, {"10.0.0.1/1", "10.0.0.2/2"}},
        {"a UDP resolver drops TCP and gives its kind to any", ProtocolUDP,
         {{"10.0.0.1", IPPROTO_TCP}, {"10.0.0.2", 0}, {"10.0.0.3", IPPROTO_UDP}}, VNetResult::SUCCESS,
         {"10.0.0.2/2", "10.0.0.3/2"}},
        {"a TCP resolver keeps its kind on duplicates", ProtocolTCP, {{"10.0.0.1", 0}, {"10.0.0.1", IPPROTO_TCP}},
         VNetResult::SUCCESS, {"10.0.0.1/1"}},
        {"other protocols only", ProtocolAny, {{"10.0.0.1", 132}, {"10.0.0.2", 33}}, VNetResult::ADDRESS_ERROR,
         {}},
        {"no address, zero length or a wrong length are skipped", ProtocolAny,
         {{"10.0.0.1", 0, -1, true}, {"10.0.0.2", 0, 0}, {"10.0.0.3", 0, 28}, {"10.0.0.4", 0}},
         VNetResult::SUCCESS, {"10.0.0.4/0"}},
        {"an empty list", ProtocolAny, {}, VNetResult::ADDRESS_ERROR, {}},
    };
    for (const CollapseCase& c : cases) {
        script.reset();
        script.elements = c.elements;
        std::vector<VResolvedEndpoint> out;
        EXPECT_EQ(VResolver(c.resolverKind).resolve(VString(u"host"), out), c.result) << c.name;
        EXPECT_EQ(Texts(out), c.entries) << c.name;
        EXPECT_EQ(script.liveLists, 0) << c.name;
    }
}

TEST_F(Resolver, HintsFollowKindFamilyAndNumericFlags)
{
    script.elements = {{"10.0.0.1", IPPROTO_TCP}};
    Inner::VAddrInfoHolder holder;
    ASSERT_EQ(ResolveInternal(false, true, ProtocolTCP, VString(u"h"), VString(u"161"), true, true, holder),
              VNetResult::SUCCESS);
    EXPECT_EQ(script.hints.ai_family, AF_INET);
    EXPECT_EQ(script.hints.ai_socktype, SOCK_STREAM);
    EXPECT_EQ(script.hints.ai_protocol, IPPROTO_TCP);
    EXPECT_EQ(script.hints.ai_flags, AI_NUMERICHOST | AI_NUMERICSERV);
    ASSERT_NE(holder.get(), nullptr);

    // A new list replaces (and frees) the one held.
    ASSERT_EQ(ResolveInternal(true, true, ProtocolUDP, VString(), VString(u"161"), true, false, holder),
              VNetResult::SUCCESS);
    EXPECT_EQ(script.liveLists, 1);
    EXPECT_TRUE(script.hostWasNull);
    EXPECT_EQ(script.hints.ai_family, AF_INET6);
    EXPECT_EQ(script.hints.ai_socktype, SOCK_DGRAM);
    EXPECT_EQ(script.hints.ai_protocol, IPPROTO_UDP);
    EXPECT_EQ(script.hints.ai_flags, 0) << "numeric host without a host, numeric service not asked";
    holder.reset(nullptr);
    EXPECT_EQ(script.liveLists, 0);

    EXPECT_EQ(ResolveInternal(false, false, ProtocolAny, VString(), VString(), false, false, holder),
              VNetResult::MISUSE);
}

struct ResolverErrorCase {
    int answer;
    int errnoValue;
    int socketError;
    VNetResult result;
};

TEST_F(Resolver, FailuresMapThroughTheirWindowsNumbers)
{
    const ResolverErrorCase cases[] = {
        {EAI_NONAME, 0, Platform::WSAHOST_NOT_FOUND, VNetResult::ADDRESS_ERROR},
        {EAI_NODATA, 0, Platform::WSAHOST_NOT_FOUND, VNetResult::ADDRESS_ERROR},
        {EAI_ADDRFAMILY, 0, Platform::WSAHOST_NOT_FOUND, VNetResult::ADDRESS_ERROR},
        {EAI_SERVICE, 0, Platform::WSATYPE_NOT_FOUND, VNetResult::ADDRESS_ERROR},
        {EAI_BADFLAGS, 0, Platform::WSAEINVAL, VNetResult::MISUSE},
        {EAI_FAMILY, 0, Platform::WSAEAFNOSUPPORT, VNetResult::NOT_SUPPORTED},
        {EAI_SOCKTYPE, 0, Platform::WSAESOCKTNOSUPPORT, VNetResult::NOT_SUPPORTED},
        {EAI_AGAIN, 0, Platform::WSATRY_AGAIN, VNetResult::UNKNOWN},
        {EAI_FAIL, 0, Platform::WSANO_RECOVERY, VNetResult::UNKNOWN},
        {EAI_MEMORY, 0, Platform::WSA_NOT_ENOUGH_MEMORY, VNetResult::UNKNOWN},
        {EAI_SYSTEM, EMFILE, Platform::WSAEMFILE, VNetResult::UNKNOWN},
        {EAI_SYSTEM, EINVAL, Platform::WSAEINVAL, VNetResult::MISUSE},
        {EAI_SYSTEM, 0, Platform::WSASYSCALLFAILURE, VNetResult::UNKNOWN},
    };
    for (const ResolverErrorCase& c : cases) {
        script.reset();
        script.answer = c.answer;
        script.errnoValue = c.errnoValue;
        std::vector<VResolvedEndpoint> out;
        EXPECT_EQ(VResolver().resolve(VString(u"nowhere.example"), out), c.result) << gai_strerror(c.answer);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(Platform::GetLastSocketError(), c.socketError) << gai_strerror(c.answer);
    }
}

TEST(NetResult, Names)
{
    const struct {
        std::uint32_t value;
        const char* name;
    } cases[] = {{0, "SUCCESS"},       {1, "UNKNOWN"},       {2, "MISUSE"},  {3, "NOT_SUPPORTED"},
                 {4, "ADDRESS_ERROR"}, {5, "NO_CONNECTION"}, {6, "TIMEOUT"}, {7, "UNDEFINED"},
                 {0xffffffffu, "UNDEFINED"}};
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(VString(NetResultName(c.value))), c.name) << c.value;
    EXPECT_EQ(Narrow(VString(NetResultName(VNetResult::TIMEOUT))), "TIMEOUT");
}

TEST(NetResult, SocketErrorMapping)
{
    const struct {
        int error;
        VNetResult result;
    } cases[] = {
        {0, VNetResult::SUCCESS},
        {10014, VNetResult::MISUSE},        {10022, VNetResult::MISUSE},        {10040, VNetResult::MISUSE},
        {10056, VNetResult::MISUSE},        {10042, VNetResult::NOT_SUPPORTED}, {10043, VNetResult::NOT_SUPPORTED},
        {10044, VNetResult::NOT_SUPPORTED}, {10045, VNetResult::NOT_SUPPORTED}, {10047, VNetResult::NOT_SUPPORTED},
        {10048, VNetResult::ADDRESS_ERROR}, {10049, VNetResult::ADDRESS_ERROR}, {10051, VNetResult::NO_CONNECTION},
        {10052, VNetResult::NO_CONNECTION}, {10053, VNetResult::NO_CONNECTION}, {10054, VNetResult::NO_CONNECTION},
        {10057, VNetResult::NO_CONNECTION}, {10058, VNetResult::NO_CONNECTION}, {10061, VNetResult::NO_CONNECTION},
        {10064, VNetResult::NO_CONNECTION}, {10065, VNetResult::NO_CONNECTION}, {10060, VNetResult::TIMEOUT},
        {10035, VNetResult::UNKNOWN},       {10046, VNetResult::UNKNOWN},       {10050, VNetResult::UNKNOWN},
        {10055, VNetResult::UNKNOWN},       {10107, VNetResult::UNKNOWN},       {11001, VNetResult::UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetResultFromSocketError(c.error), c.result) << c.error;
}

TEST(NetResult, ErrnoToWindowsNumbers)
{
    const struct {
        int errnoValue;
        int error;
    } cases[] = {
        {0, 0},
        {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {EINVAL, 10022},       {EFAULT, 10014},
        {EMSGSIZE, 10040},     {EISCONN, 10056},       {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
        {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EAFNOSUPPORT, 10047}, {ENETUNREACH, 10051},
        {ENETRESET, 10052},    {ECONNABORTED, 10053},  {ECONNRESET, 10054},   {ENOTCONN, 10057},
        {ESHUTDOWN, 10058},    {EPIPE, 10058},         {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},
        {EHOSTUNREACH, 10065}, {ETIMEDOUT, 10060},     {EAGAIN, 10035},       {EACCES, 10013},
        {EBADF, 10009},        {ENOTSOCK, 10038},      {EMFILE, 10024},       {ENOBUFS, 10055},
        {ENOENT, 10107},       {EIO, 10107},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::SocketErrorFromErrno(c.errnoValue), c.error) << std::strerror(c.errnoValue);
}

} // namespace
