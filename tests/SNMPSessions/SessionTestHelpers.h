#pragma once
// Small helpers shared by the session and reactor tests: endpoints from text, request PDUs,
// a silent UDP peer, a callback that records what it is handed, and the descriptor of a local
// port.

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPCallback.h"
#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"
#include "tests/NetSDK/NetTestText.h"

namespace sessions_test {

using VeltrixFramework::NetSDK::VEndpoint;
using VeltrixFramework::NetSDK::VIPAddress;
using namespace VeltrixFramework::SNMPSDK2;

using net_test::Address;
using net_test::Endpoint;
using net_test::Wide;

inline const VSNMPOID kSysDescr0{1, 3, 6, 1, 2, 1, 1, 1, 0};
inline const VSNMPOID kSysDescr{1, 3, 6, 1, 2, 1, 1, 1};
inline const VSNMPOID kSysName0{1, 3, 6, 1, 2, 1, 1, 5, 0};

// A request of the command with null values for the identifiers.
inline VSNMPPDU Request(VSNMPCommand command, const std::vector<VSNMPOID>& names)
{
    VSNMPPDU pdu(command);
    for (const VSNMPOID& name : names) {
        EXPECT_TRUE(pdu.addVarBind(name, VSNMPVariable(VSNMPVariableType::Null)));
    }
    return pdu;
}

// The text of the first binding's value; empty when there is none.
inline std::string FirstValueText(const VSNMPPDU& pdu)
{
    VSNMPVarBindMap map;
    pdu.getVarBinds(map);
    if (map.empty()) {
        return {};
    }
    const VSNMPBytes bytes = map.begin()->second.bytes();
    if (bytes.data == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.length);
}

inline VSNMPOID FirstName(const VSNMPPDU& pdu)
{
    VSNMPVarBindMap map;
    pdu.getVarBinds(map);
    return map.empty() ? VSNMPOID() : map.begin()->first;
}

// A UDP socket on a loopback address that reads every datagram and never answers.
class SilentPeer {
public:
    explicit SilentPeer(bool v6 = false)
    {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        const VEndpoint bind = v6 ? Endpoint("::1", 0) : Endpoint("127.0.0.1", 0);
        EXPECT_EQ(::bind(fd_, bind.sockAddr(), bind.sockAddrLength()), 0);
        sockaddr_storage bound{};
        socklen_t length = sizeof(bound);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
        VEndpoint::fromSockAddr(reinterpret_cast<sockaddr*>(&bound), length, endpoint_);
        reader_ = std::thread([this] {
            char buffer[2048];
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0 && ::recv(fd_, buffer, sizeof(buffer), 0) >= 0) {
                    ++received_;
                }
            }
        });
    }
    ~SilentPeer()
    {
        stop_ = true;
        reader_.join();
        ::close(fd_);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    const VEndpoint& endpoint() const { return endpoint_; }
    int received() const { return received_; }

private:
    int fd_ = -1;
    VEndpoint endpoint_;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
    std::thread reader_;
};

// Records every call; answers with the configured answer.
class RecordingCallback : public VSNMPCallback {
public:
    struct Call {
        VSNMPResult result;
        VSNMPSession* session;
        std::uint32_t requestId;
        bool hadPdu;
        std::string value;
        VSNMPOID name;
    };

    bool operator()(VSNMPResult result, VSNMPSession* session, std::uint32_t requestId,
                    const VSNMPPDU& response) override
    {
        calls.push_back({result, session, requestId, response.isValid(), FirstValueText(response), FirstName(response)});
        return answer;
    }

    bool answer = true;
    std::vector<Call> calls;
};

// The descriptor of this process's socket bound to the given local port; -1 when there is none.
inline int SocketOfPort(std::uint16_t port)
{
    DIR* fds = opendir("/proc/self/fd");
    int found = -1;
    if (fds == nullptr) {
        return found;
    }
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        VEndpoint endpoint;
        if (fd > 2 && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            VEndpoint::fromSockAddr(reinterpret_cast<sockaddr*>(&address), length, endpoint) &&
            endpoint.port() == port) {
            found = fd;
        }
    }
    closedir(fds);
    return found;
}

} // namespace sessions_test
