#pragma once
// A socket handle with the few operations the SNMP stack needs around it: create, bind with or
// without address reuse, options, the local endpoint, and handing the handle to another owner.
// The classes never send or receive. No operation throws; none leaves behind a handle that the
// operation itself created and then failed with.

#include <cstdint>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VNetResult.h"
#include "Platform/Winsock.h"

namespace VeltrixFramework::NetSDK {

class VSocket : private Common::VNoncopyable {
public:
    using Handle = Platform::SocketHandle;
    static constexpr Handle InvalidHandle = Platform::InvalidSocket;

    VSocket() noexcept = default;
    // Closes a held handle.
    virtual ~VSocket();

    // MISUSE when a handle is held (it stays); otherwise creates one for the family.
    VNetResult create(bool isV6);

    // Binds to the endpoint, creating a handle of the endpoint's family first when none is
    // held. reuseAddress sets SO_REUSEADDR before binding. On failure a handle created here is
    // closed, a handle held before stays.
    VNetResult bind(const VEndpoint& endpoint, bool reuseAddress);

    // Options at the host's own levels and names; MISUSE without a handle.
    VNetResult setSockOptRaw(int level, int name, const void* value, socklen_t length);
    VNetResult setSockOpt(int level, int name, std::int32_t value);
    // Reads a 4-byte option value.
    VNetResult getSockOptRaw(int level, int name, void* value);
    VNetResult setBroadcast(bool on);
    VNetResult getBroadcast(bool& on);
    VNetResult getReuseAddress(bool& on);

    // The bound address; MISUSE without a handle, ADDRESS_ERROR for a family other than
    // IPv4 or IPv6.
    VNetResult getLocalEndpoint(VEndpoint& out);

    // Closes and forgets a held handle.
    void close() noexcept;
    // Hands the handle out (InvalidHandle when none) without closing it.
    Handle detach() noexcept;
    // Closes a held handle, then holds the given one.
    void attach(Handle handle) noexcept;

    Handle handle() const noexcept { return handle_; }
    bool isOpen() const noexcept { return handle_ != InvalidHandle; }

protected:
    // Creates the handle for the family (through createSocket).
    virtual VNetResult doCreate(bool isV6) = 0;
    // socket() of the family, type and protocol; on success a held handle is closed first.
    VNetResult createSocket(bool isV6, int type, int protocol);
    VNetResult bindSocket(const VEndpoint& endpoint, bool reuseAddress);

private:
    // Reads a socket-level on/off option; on is set only when the read succeeds.
    VNetResult getFlagOption(int name, bool& on);

    Handle handle_ = InvalidHandle;
};

// A UDP socket.
class VDatagramSocket : public VSocket {
public:
    VDatagramSocket() noexcept = default;
    ~VDatagramSocket() override = default;

protected:
    VNetResult doCreate(bool isV6) override;
};

} // namespace VeltrixFramework::NetSDK
