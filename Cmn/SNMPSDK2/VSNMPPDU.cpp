#include "Cmn/SNMPSDK2/VSNMPPDU.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sys/socket.h>

#include <cstring>

#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"

namespace VeltrixFramework::SNMPSDK2 {

namespace {

using Common::VScopedLock;

snmp_pdu* ClonePdu(snmp_pdu* source)
{
    if (source == nullptr) {
        return nullptr;
    }
    VScopedLock lock(VSNMPGlobalLock);
    InitNetSNMP();
    return snmp_clone_pdu(source);
}

} // namespace

VSNMPPDU::VSNMPPDU() noexcept : pdu_(nullptr), owned_(true) {}

VSNMPPDU::VSNMPPDU(VSNMPCommand command) : pdu_(nullptr), owned_(true)
{
    snmp_pdu* created = nullptr;
    {
        VScopedLock lock(VSNMPGlobalLock);
        InitNetSNMP();
        created = snmp_pdu_create(ToNetSNMPCommand(command));
    }
    attach(created);
}

VSNMPPDU::VSNMPPDU(snmp_pdu* lent) noexcept : pdu_(lent), owned_(false)
{
    if (lent == nullptr) {
        owned_ = true;
    } else {
        bindings_.attach(&lent->variables);
    }
}

VSNMPPDU::VSNMPPDU(const VSNMPPDU& other) : pdu_(nullptr), owned_(true)
{
    attach(ClonePdu(other.pdu_));
}

VSNMPPDU::VSNMPPDU(VSNMPPDU&& other) noexcept : pdu_(nullptr), owned_(true)
{
    *this = std::move(other);
}

VSNMPPDU::~VSNMPPDU()
{
    release();
}

VSNMPPDU& VSNMPPDU::operator=(const VSNMPPDU& other)
{
    if (this != &other) {
        attach(ClonePdu(other.pdu_));
    }
    return *this;
}

VSNMPPDU& VSNMPPDU::operator=(VSNMPPDU&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    if (!other.owned_) {
        // A lent PDU belongs to someone else: the result gets an owned clone, as a copy would.
        attach(ClonePdu(other.pdu_));
        return *this;
    }
    release();
    // The bindings refer to the list head inside the library PDU, which does not move.
    pdu_ = other.pdu_;
    owned_ = true;
    if (pdu_ != nullptr) {
        bindings_.attach(&pdu_->variables);
    }
    other.bindings_.reset();
    other.pdu_ = nullptr;
    other.owned_ = true;
    return *this;
}

void VSNMPPDU::release() noexcept
{
    bindings_.reset();
    if (owned_ && pdu_ != nullptr) {
        VScopedLock lock(VSNMPGlobalLock);
        snmp_free_pdu(pdu_);
    }
    pdu_ = nullptr;
    owned_ = true;
}

void VSNMPPDU::attach(snmp_pdu* owned) noexcept
{
    release();
    pdu_ = owned;
    owned_ = true;
    if (owned != nullptr) {
        bindings_.attach(&owned->variables);
    }
}

VSNMPCommand VSNMPPDU::command() const noexcept
{
    if (pdu_ == nullptr) {
        return VSNMPCommand::None;
    }
    switch (pdu_->command) {
    case SNMP_MSG_GET: return VSNMPCommand::Get;
    case SNMP_MSG_GETNEXT: return VSNMPCommand::GetNext;
    case SNMP_MSG_RESPONSE: return VSNMPCommand::Response;
    case SNMP_MSG_SET: return VSNMPCommand::Set;
    case SNMP_MSG_GETBULK: return VSNMPCommand::GetBulk;
    default: return VSNMPCommand::None;
    }
}

std::uint32_t VSNMPPDU::requestId() const noexcept
{
    return pdu_ != nullptr ? static_cast<std::uint32_t>(pdu_->reqid) : 0;
}

VSNMPErrorStatus VSNMPPDU::errorStatus() const noexcept
{
    if (pdu_ == nullptr) {
        return VSNMPErrorStatus::NoError;
    }
    const long status = pdu_->errstat;
    // The library stores -1 in a PDU it creates until a status is set.
    if (status == 0 || status == -1) {
        return VSNMPErrorStatus::NoError;
    }
    if (status >= 1 && status <= 18) {
        return static_cast<VSNMPErrorStatus>(status + 1);
    }
    return VSNMPErrorStatus::Unknown;
}

std::uint32_t VSNMPPDU::errorIndex() const noexcept
{
    if (pdu_ == nullptr || pdu_->errindex == -1) {
        return 0;
    }
    return static_cast<std::uint32_t>(pdu_->errindex);
}

bool VSNMPPDU::getRemoteEndpoint(NetSDK::VEndpoint& out) const noexcept
{
    if (pdu_ == nullptr || pdu_->transport_data == nullptr || pdu_->transport_data_length < 0) {
        return false;
    }
    // IPv4 replies carry an address pair whose first member is the sender's sockaddr_in; IPv6
    // replies a sockaddr_in6. Both begin with the family.
    const auto length = static_cast<std::size_t>(pdu_->transport_data_length);
    if (length < sizeof(sockaddr_in)) {
        return false;
    }
    sa_family_t family;
    std::memcpy(&family, static_cast<const char*>(pdu_->transport_data) + offsetof(sockaddr, sa_family),
                sizeof family);
    if (family == AF_INET) {
        sockaddr_in address;
        std::memcpy(&address, pdu_->transport_data, sizeof address);
        return NetSDK::VEndpoint::fromSockAddr(reinterpret_cast<const sockaddr*>(&address), sizeof address, out);
    }
    if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 address;
        std::memcpy(&address, pdu_->transport_data, sizeof address);
        return NetSDK::VEndpoint::fromSockAddr(reinterpret_cast<const sockaddr*>(&address), sizeof address, out);
    }
    return false;
}

bool VSNMPPDU::addVarBind(const VSNMPOID& name, const VSNMPVariable& value)
{
    if (pdu_ == nullptr) {
        return false;
    }
    return bindings_.add(name, value);
}

void VSNMPPDU::getVarBinds(VSNMPVarBindMap& out) const
{
    bindings_.toMap(out);
}

} // namespace VeltrixFramework::SNMPSDK2
