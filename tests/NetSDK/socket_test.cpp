// Datagram sockets on the loopback interface: creation, binding with and without reuse, options,
// the local endpoint, and who owns the handle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/NetSDK/VSocket.h"
#include "Platform/Winsock.h"

using namespace VeltrixFramework::NetSDK;

namespace {

bool HandleIsOpen(int handle)
{
    return handle >= 0 && fcntl(handle, F_GETFD) != -1;
}

VIPAddress Address(const char16_t* text)
{
    VIPAddress address;
    EXPECT_TRUE(VIPAddress::parse(text, address));
    return address;
}

// A loopback port held by another socket for the test's duration.
struct BusyPort {
    VDatagramSocket holder;
    std::uint16_t port = 0;
    explicit BusyPort(const VIPAddress& loopback)
    {
        EXPECT_EQ(holder.bind(VEndpoint(loopback, 0), false), VNetResult::SUCCESS);
        VEndpoint bound;
        EXPECT_EQ(holder.getLocalEndpoint(bound), VNetResult::SUCCESS);
        port = bound.port();
    }
};

TEST(VSocket, CreateTwiceIsMisuseAndKeepsTheHandle)
{
    VDatagramSocket socket;
    ASSERT_EQ(socket.create(false), VNetResult::SUCCESS);
    const int first = socket.handle();
    EXPECT_EQ(socket.create(false), VNetResult::MISUSE);
    EXPECT_EQ(socket.handle(), first);
    EXPECT_TRUE(HandleIsOpen(first));
}

TEST(VSocket, SecondBindWithoutReuseFailsAndLeavesNoHandle)
{
    for (const char16_t* loopback : {u"127.0.0.1", u"::1"}) {
        BusyPort busy(Address(loopback));
        ASSERT_NE(busy.port, 0);

        VDatagramSocket fresh;
        const int before = ::dup(0); // the lowest free descriptor number is the one bind would create
        ::close(before);
        EXPECT_EQ(fresh.bind(VEndpoint(Address(loopback), busy.port), false), VNetResult::ADDRESS_ERROR);
        EXPECT_FALSE(fresh.isOpen());
        EXPECT_FALSE(HandleIsOpen(before)) << "the handle made for the bind was left open";
        EXPECT_EQ(Platform::GetLastSocketError(), Platform::WSAEADDRINUSE);

        // A handle held before the failed bind stays.
        VDatagramSocket held;
        ASSERT_EQ(held.create(Address(loopback).isV6()), VNetResult::SUCCESS);
        const int handle = held.handle();
        EXPECT_EQ(held.bind(VEndpoint(Address(loopback), busy.port), false), VNetResult::ADDRESS_ERROR);
        EXPECT_EQ(held.handle(), handle);
        EXPECT_TRUE(HandleIsOpen(handle));
    }
}

TEST(VSocket, ReuseIsSetBeforeBinding)
{
    VDatagramSocket first, second;
    ASSERT_EQ(first.bind(VEndpoint(Address(u"127.0.0.1"), 0), true), VNetResult::SUCCESS);
    VEndpoint bound;
    ASSERT_EQ(first.getLocalEndpoint(bound), VNetResult::SUCCESS);
    bool reuse = false;
    ASSERT_EQ(first.getReuseAddress(reuse), VNetResult::SUCCESS);
    EXPECT_TRUE(reuse);
    // Both with SO_REUSEADDR: UDP lets the second share the port.
    EXPECT_EQ(second.bind(VEndpoint(Address(u"127.0.0.1"), bound.port()), true), VNetResult::SUCCESS);

    VDatagramSocket plain;
    ASSERT_EQ(plain.bind(VEndpoint(Address(u"127.0.0.1"), 0), false), VNetResult::SUCCESS);
    ASSERT_EQ(plain.getReuseAddress(reuse), VNetResult::SUCCESS);
    EXPECT_FALSE(reuse);
}

TEST(VSocket, BindToIPv6LoopbackReportsItsPort)
{
    VDatagramSocket socket;
    ASSERT_EQ(socket.bind(VEndpoint(Address(u"::1"), 0), false), VNetResult::SUCCESS);
    VEndpoint bound;
    ASSERT_EQ(socket.getLocalEndpoint(bound), VNetResult::SUCCESS);
    EXPECT_TRUE(bound.isV6());
    EXPECT_NE(bound.port(), 0);
    EXPECT_TRUE(bound.address() == Address(u"::1"));
    EXPECT_EQ(bound.sockAddrLength(), 28u);
}

TEST(VSocket, BroadcastSetAndReadBack)
{
    VDatagramSocket socket;
    ASSERT_EQ(socket.create(false), VNetResult::SUCCESS);
    bool on = true;
    ASSERT_EQ(socket.getBroadcast(on), VNetResult::SUCCESS);
    EXPECT_FALSE(on);
    ASSERT_EQ(socket.setBroadcast(true), VNetResult::SUCCESS);
    ASSERT_EQ(socket.getBroadcast(on), VNetResult::SUCCESS);
    EXPECT_TRUE(on);
    int raw = 0;
    socklen_t length = sizeof raw;
    ASSERT_EQ(getsockopt(socket.handle(), SOL_SOCKET, SO_BROADCAST, &raw, &length), 0);
    EXPECT_EQ(raw, 1);
    ASSERT_EQ(socket.setBroadcast(false), VNetResult::SUCCESS);
    ASSERT_EQ(socket.getBroadcast(on), VNetResult::SUCCESS);
    EXPECT_FALSE(on);
}

TEST(VSocket, CallsWithoutAHandleAreMisuse)
{
    VDatagramSocket socket;
    bool on = false;
    VEndpoint endpoint;
    std::int32_t value = 0;
    EXPECT_EQ(socket.setBroadcast(true), VNetResult::MISUSE);
    EXPECT_EQ(socket.getBroadcast(on), VNetResult::MISUSE);
    EXPECT_EQ(socket.getReuseAddress(on), VNetResult::MISUSE);
    EXPECT_EQ(socket.setSockOpt(SOL_SOCKET, SO_BROADCAST, 1), VNetResult::MISUSE);
    EXPECT_EQ(socket.getSockOptRaw(SOL_SOCKET, SO_BROADCAST, &value), VNetResult::MISUSE);
    EXPECT_EQ(socket.getLocalEndpoint(endpoint), VNetResult::MISUSE);
    EXPECT_FALSE(socket.isOpen());
}

TEST(VSocket, OptionFailuresAreMapped)
{
    VDatagramSocket socket;
    ASSERT_EQ(socket.create(false), VNetResult::SUCCESS);
    std::int32_t value = 0;
    // An unknown option name at the socket level.
    EXPECT_EQ(socket.getSockOptRaw(SOL_SOCKET, 0x7fff, &value), VNetResult::NOT_SUPPORTED);
    EXPECT_EQ(Platform::GetLastSocketError(), Platform::WSAENOPROTOOPT);
    EXPECT_TRUE(socket.isOpen());
}

TEST(VSocket, DetachAndAttachMoveOwnership)
{
    int detached = -1;
    {
        VDatagramSocket socket;
        ASSERT_EQ(socket.create(false), VNetResult::SUCCESS);
        detached = socket.detach();
        EXPECT_FALSE(socket.isOpen());
        EXPECT_EQ(socket.detach(), VSocket::InvalidHandle);
    }
    EXPECT_TRUE(HandleIsOpen(detached)) << "the destructor closed a handle it had handed out";

    VDatagramSocket owner;
    owner.attach(detached);
    const int second = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(second, 0);
    owner.attach(second);
    EXPECT_FALSE(HandleIsOpen(detached)) << "attach did not close the handle it replaced";
    owner.close();
    EXPECT_FALSE(HandleIsOpen(second));
    EXPECT_FALSE(owner.isOpen());
}

// IPv6 sockets carry IPv6 only, so one socket of each family can hold the same port on the
// any-addresses, in either order (a dual-stack IPv6 socket would hold the IPv4 port as well).
TEST(VSocket, IPv4AndIPv6SocketsShareAPortOnTheAnyAddresses)
{
    for (const bool v6First : {false, true}) {
        SCOPED_TRACE(v6First ? "IPv6 first" : "IPv4 first");
        const VIPAddress firstAny = Address(v6First ? u"::" : u"0.0.0.0");
        const VIPAddress secondAny = Address(v6First ? u"0.0.0.0" : u"::");
        // The port is drawn by the first bind; a socket of another test that happens to hold it
        // in the other family makes a draw count as lost, never the test.
        bool shared = false;
        for (int draw = 0; draw < 5 && !shared; ++draw) {
            VDatagramSocket first;
            ASSERT_EQ(first.bind(VEndpoint(firstAny, 0), false), VNetResult::SUCCESS);
            VEndpoint bound;
            ASSERT_EQ(first.getLocalEndpoint(bound), VNetResult::SUCCESS);
            VDatagramSocket second;
            shared = second.bind(VEndpoint(secondAny, bound.port()), false) == VNetResult::SUCCESS;
        }
        EXPECT_TRUE(shared);
    }
}

} // namespace
