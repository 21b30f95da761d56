#include "Cmn/SNMPSDK2/VSNMPSession.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/snmpusm.h>
#include <net-snmp/library/snmp_transport.h>
#include <net-snmp/library/transform_oids.h>
#include <net-snmp/library/lcd_time.h>

#include <netinet/in.h>

#include <cerrno>

#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VNarrowString.h"
#include "Cmn/Common/VScopedLock.h"
#include "Cmn/NetSDK/VSocket.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"
#include "Cmn/SNMPSDK2/VSNMPReactorWait.h"

namespace VeltrixFramework::SNMPSDK2 {

namespace Inner {

// What the library hands back with every callback of one asynchronous request. The record
// lives in its session's list until the library can no longer call back for it.
struct VSNMPRequestRecord {
    VSNMPSession* session = nullptr;
    VSNMPCallback* user = nullptr;
    // Retransmissions the library reported; it answers a notInTimeWindow report by sending
    // again while this is not above the session's retries.
    std::int32_t resends = 0;
    // The request had its final user call (or its send failed): nothing more is delivered.
    bool finished = false;
    // Set while the library runs inside our own send.
    bool inSend = false;
    // A final outcome the library reported inside our own send. A send that then fails is
    // answered by its result alone; a send that still yields a request id delivers it to the
    // callback once, after the send (the value is taken out as it is delivered).
    std::optional<VSNMPResult> deferred;
    std::uint32_t requestId = 0;
};

// One exchange that a thread of ours waits for: a synchronous request, or the discovery of a
// peer's engine id. It keeps what the library's own synchronous exchange keeps.
struct VSNMPExchange {
    int status = STAT_SUCCESS;
    // The response, owned; null until one arrived.
    snmp_pdu* reply = nullptr;
    // The library holds the request no more.
    bool ended = false;

    VSNMPExchange() = default;
    VSNMPExchange(const VSNMPExchange&) = delete;
    VSNMPExchange& operator=(const VSNMPExchange&) = delete;
    ~VSNMPExchange() { dropReply(); }

    void dropReply() noexcept
    {
        if (reply != nullptr) {
            snmp_free_pdu(reply);
            reply = nullptr;
        }
    }
    snmp_pdu* takeReply() noexcept
    {
        snmp_pdu* taken = reply;
        reply = nullptr;
        return taken;
    }
};

} // namespace Inner

namespace {

using Common::VNarrowString;
using Common::VScopedLock;
using Common::VString;
using NetSDK::VDatagramSocket;
using NetSDK::VEndpoint;
using NetSDK::VIPAddress;
using NetSDK::VNetResult;

constexpr const char16_t* kCategory = u"VF_SNMP_SDK2";
constexpr std::size_t kMinPassphraseLength = 8;
// The largest key this stack accepts, whatever room the library has for longer hashes.
constexpr std::size_t kMaxKeyLength = 32;
constexpr std::size_t kMinEngineIdLength = 5;
constexpr std::size_t kMaxEngineIdLength = 32;

// Overwrites secret bytes before their memory is given back.
void Wipe(void* data, std::size_t length) noexcept
{
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = 0;
    }
}

void Wipe(std::string& text) noexcept
{
    Wipe(text.data(), text.size());
    text.clear();
}

// The code-page (narrow) form of a text. Empty text gives an empty string; false when a
// character has no code-page form.
bool ToNarrow(const VString& text, std::string& out)
{
    out.clear();
    if (text.isEmpty()) {
        return true;
    }
    VNarrowString narrow;
    if (!narrow.assignFromWide(text.data(), text.length())) {
        return false;
    }
    out.assign(narrow.data(), narrow.length());
    Wipe(narrow.data(), narrow.length());
    return true;
}

// ASCII texts of our own (endpoints, addresses) for the library's peer and local names.
std::string AsciiOf(const VString& text)
{
    std::string out;
    out.reserve(text.length());
    for (std::size_t i = 0; i < text.length(); ++i) {
        const char16_t unit = *text.at(i);
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return out;
}

// A field that cannot be given to the library; the value itself is never logged.
VSNMPResult RefuseUnconvertible(const char16_t* field)
{
    VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::open: the %ts has characters without a code-page form", field);
    return VSNMPResult::MISUSE;
}

bool OpenIsConsistent(const VEndpoint& remote, const VIPAddress& local, bool broadcast)
{
    if (remote.isV6()) {
        if (broadcast) {
            VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::openIsConsistent: IPv6 doesn't support broadcast");
            return false;
        }
        if (!local.isAny() && !local.isV6()) {
            VF_LOG(kCategory, 0,
                   u"[ERROR] VSNMPSession::openIsConsistent: local address must be of IPv6 type for IPv6 type remote "
                   u"endpoint");
            return false;
        }
        return true;
    }
    if (local.isV6()) {
        VF_LOG(kCategory, 0,
               u"[ERROR] VSNMPSession::openIsConsistent: local address must be of IPv4 type for IPv4 type remote "
               u"endpoint");
        return false;
    }
    return true;
}

// A library failure code as a result; a failure the library left without a code is UNKNOWN,
// never SUCCESS.
VSNMPResult FailureResult(int code)
{
    const VSNMPResult result = ToSNMPResult(code);
    return result == VSNMPResult::SUCCESS ? VSNMPResult::UNKNOWN : result;
}

// The authentication key of the record from the user's key, by its kind. Called with
// VSNMPGlobalLock held.
VSNMPResult SetSessionAuthKey(snmp_session& record, const VSNMPUSMUser& user, std::vector<std::uint8_t>& localizedKey)
{
    switch (user.authKeyKind) {
    case VSNMPUSMUser::kPassphrase: {
        if (user.authPassphrase.isEmpty()) {
            VF_LOG(kCategory, 0, u"[ERROR] SessionOpen: security auth passphrase must be specified");
            return VSNMPResult::MISUSE;
        }
        if (user.authPassphrase.length() < kMinPassphraseLength) {
            VF_LOG(kCategory, 0, u"[ERROR] SessionOpen: security auth passphrase must be at least %d characters long",
                   static_cast<int>(kMinPassphraseLength));
            return VSNMPResult::SECURITY_ERROR;
        }
        std::string passphrase;
        if (!ToNarrow(user.authPassphrase, passphrase)) {
            return RefuseUnconvertible(u"auth passphrase");
        }
        InitNetSNMP();
        record.securityAuthKeyLen = USM_AUTH_KU_LEN;
        const int code = generate_Ku(record.securityAuthProto, static_cast<u_int>(record.securityAuthProtoLen),
                                     reinterpret_cast<const u_char*>(passphrase.data()), passphrase.size(),
                                     record.securityAuthKey, &record.securityAuthKeyLen);
        Wipe(passphrase);
        if (code != SNMPERR_SUCCESS) {
            VF_LOG(kCategory, 0, u"[ERROR] SessionOpen auth generate_Ku error: %d, '%s'", code,
                   GetNetSNMPErrorString(code).c_str());
            return VSNMPResult::SECURITY_ERROR;
        }
        return VSNMPResult::SUCCESS;
    }
    case VSNMPUSMUser::kMasterKey:
        if (user.authKey.empty()) {
            VF_LOG(kCategory, 0, u"[ERROR] SessionOpen: security auth master key must be specified");
            return VSNMPResult::MISUSE;
        }
        if (user.authKey.size() > kMaxKeyLength) {
            VF_LOG(kCategory, 0, u"[ERROR] SessionOpen: security auth master key cannot exceed %d bytes",
                   static_cast<int>(kMaxKeyLength));
            return VSNMPResult::SECURITY_ERROR;
        }
        std::memcpy(record.securityAuthKey, user.authKey.data(), user.authKey.size());
        record.securityAuthKeyLen = user.authKey.size();
        return VSNMPResult::SUCCESS;
    case VSNMPUSMUser::kLocalizedKey:
        if (user.authKey.empty()) {
            VF_LOG(kCategory, 0, u"[ERROR] SessionOpen: security auth localized key must be specified");
            return VSNMPResult::MISUSE;
        }
        if (user.authKey.size() > kMaxKeyLength) {
            VF_LOG(kCategory, 0, u"[ERROR] SessionOpen: security auth localized key cannot exceed %d bytes",
                   static_cast<int>(kMaxKeyLength));
            return VSNMPResult::SECURITY_ERROR;
        }
        // The library keeps the pointer, so the bytes live in the session, not in the record.
        localizedKey = user.authKey;
        record.securityAuthLocalKey = localizedKey.data();
        record.securityAuthLocalKeyLen = localizedKey.size();
        return VSNMPResult::SUCCESS;
    default:
        return VSNMPResult::UNKNOWN;
    }
}

// Removes a record from its session's list.
void EraseRecord(std::list<Inner::VSNMPRequestRecord>& records, const Inner::VSNMPRequestRecord* record)
{
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (&*it == record) {
            records.erase(it);
            return;
        }
    }
}

// The open SNMPv3 sessions of the process; read and written under VSNMPGlobalLock. Made once and
// never destroyed, so that sessions destroyed at process exit still find it.
std::set<const VSNMPSession*>& OpenV3Sessions()
{
    static auto* sessions = new std::set<const VSNMPSession*>;
    return *sessions;
}

// A request PDU to send: it holds a PDU of a request command (GET, GETNEXT, SET or GETBULK).
// Another command is logged for the operation that refuses it.
bool IsSendableRequest(const VSNMPPDU& request, const char16_t* operation)
{
    if (!request.isValid()) {
        return false;
    }
    if (!IsRequestCommand(request.command())) {
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::%ts: PDU passed is not a request-PDU", operation);
        return false;
    }
    return true;
}

// The library's own copy of a request, which its send consumes; null when it cannot be made.
// Called with VSNMPGlobalLock held.
snmp_pdu* CloneForSend(const VSNMPPDU& request)
{
    InitNetSNMP();
    return snmp_clone_pdu(request.netSnmpPdu());
}

// Leaves VSNMPGlobalLock one level for the duration of a user callback, and takes it again
// whatever the callback does.
class VLockRelease {
public:
    VLockRelease() noexcept { VSNMPGlobalLock.leave(); }
    ~VLockRelease() { VSNMPGlobalLock.enter(); }
    VLockRelease(const VLockRelease&) = delete;
    VLockRelease& operator=(const VLockRelease&) = delete;
};


// The library's callback for an exchange we wait for ourselves. It records the outcome as the
// library's own synchronous exchange does (the same status and session error number for a
// response, a report, a time-out, a security failure and a lost connection), except that every
// outcome ends the request, so that nothing of it stays with the library. Called with
// VSNMPGlobalLock held.
int ExchangeCallback(int operation, snmp_session* session, int, snmp_pdu* pdu, void* magic)
{
    auto* exchange = static_cast<Inner::VSNMPExchange*>(magic);
    switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
        exchange->ended = true;
        if (pdu == nullptr) {
            break;
        }
        exchange->dropReply();
        if (pdu->command == SNMP_MSG_REPORT) {
            exchange->status = STAT_ERROR;
            session->s_snmp_errno = snmpv3_get_report_type(pdu);
        } else if (pdu->command == SNMP_MSG_RESPONSE) {
            exchange->reply = snmp_clone_pdu(pdu);
            exchange->status = STAT_SUCCESS;
            session->s_snmp_errno = SNMPERR_SUCCESS;
        } else {
            exchange->status = STAT_ERROR;
            session->s_snmp_errno = SNMPERR_PROTOCOL;
        }
        break;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
        exchange->ended = true;
        exchange->dropReply();
        exchange->status = STAT_TIMEOUT;
        session->s_snmp_errno = SNMPERR_TIMEOUT;
        break;
    case NETSNMP_CALLBACK_OP_SEC_ERROR:
        // The report that carries the reason follows as a received message.
        exchange->dropReply();
        if (exchange->status == STAT_SUCCESS) {
            exchange->status = STAT_ERROR;
            session->s_snmp_errno = SNMPERR_GENERR;
        }
        break;
    case NETSNMP_CALLBACK_OP_SEND_FAILED:
        // A retransmission that could not be sent ends the request without a response.
        exchange->ended = true;
        break;
    case NETSNMP_CALLBACK_OP_DISCONNECT:
        exchange->ended = true;
        exchange->dropReply();
        exchange->status = STAT_ERROR;
        session->s_snmp_errno = SNMPERR_ABORT;
        break;
    default:
        break;
    }
    return 1;
}

// Sends pdu (consumed in every case) on the library session and waits until the exchange has
// ended. Called with VSNMPGlobalLock held once; the lock is left only while this thread waits in
// select(), so that other threads' SNMP work goes on meanwhile. Replies and time-outs of other
// requests of the same session are delivered on the way, as the reactor would deliver them.
void RunExchange(void* handle, snmp_pdu* pdu, Inner::VSNMPExchange& exchange)
{
    if (snmp_sess_async_send(handle, pdu, &ExchangeCallback, &exchange) == 0) {
        snmp_free_pdu(pdu);
        exchange.dropReply();
        exchange.status = STAT_ERROR;
        return;
    }
    Inner::VSNMPReadSet readSet;
    bool waitFailed = false;
    while (!exchange.ended) {
        readSet.clear();
        // At most a second; the library shortens it to the next retransmission or time-out.
        timeval wait{1, 0};
        if (!readSet.add(handle, wait)) {
            break; // the library holds no request of this session any more
        }
        int ready = 0;
        int error = 0;
        {
            VLockRelease release;
            ready = readSet.select(wait);
            error = errno;
        }
        if (ready > 0) {
            snmp_sess_read2(handle, readSet.get());
        } else if (ready == 0) {
            snmp_sess_timeout(handle);
        } else if (error != EINTR) {
            // The request still belongs to the library: its time-out ends it, after which the
            // exchange reports the failure.
            waitFailed = true;
            {
                VLockRelease release;
                std::this_thread::sleep_for(std::chrono::seconds(wait.tv_sec) +
                                            std::chrono::microseconds(wait.tv_usec));
            }
            snmp_sess_timeout(handle);
        }
    }
    if (waitFailed) {
        exchange.dropReply();
        exchange.status = STAT_ERROR;
        if (netsnmp_session* session = snmp_sess_session(handle)) {
            session->s_snmp_errno = SNMPERR_GENERR;
        }
    }
}

// The empty request whose report tells a peer's engine id, boots and time: no user, no
// authentication, no variables.
snmp_pdu* EngineProbe()
{
    snmp_pdu* probe = snmp_pdu_create(SNMP_MSG_GET);
    if (probe == nullptr) {
        return nullptr;
    }
    probe->version = SNMP_VERSION_3;
    probe->securityName = strdup("");
    if (probe->securityName == nullptr) {
        snmp_free_pdu(probe);
        return nullptr;
    }
    probe->securityNameLen = 0;
    probe->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    probe->securityModel = SNMP_SEC_MODEL_USM;
    return probe;
}

} // namespace

VSNMPSession::VSNMPSession() = default;

VSNMPSession::~VSNMPSession()
{
    closeNow();
}

VSNMPResult VSNMPSession::open(const VSNMPv1SessionSettings& settings, const VEndpoint& remote, const VEndpoint& local,
                               bool broadcast)
{
    return openCommunity(settings, SNMP_VERSION_1, remote, local, broadcast);
}

VSNMPResult VSNMPSession::open(const VSNMPv2cSessionSettings& settings, const VEndpoint& remote, const VEndpoint& local,
                               bool broadcast)
{
    return openCommunity(settings, SNMP_VERSION_2c, remote, local, broadcast);
}

VSNMPResult VSNMPSession::open(const VSNMPv1SessionSettings& settings, const VEndpoint& remote, const VIPAddress& local,
                               bool broadcast)
{
    return open(settings, remote, VEndpoint(local, 0), broadcast);
}

VSNMPResult VSNMPSession::open(const VSNMPv2cSessionSettings& settings, const VEndpoint& remote, const VIPAddress& local,
                               bool broadcast)
{
    return open(settings, remote, VEndpoint(local, 0), broadcast);
}

VSNMPResult VSNMPSession::open(const VSNMPv3USMSessionSettings& settings, const VEndpoint& remote,
                               const VIPAddress& local, bool broadcast)
{
    return open(settings, remote, VEndpoint(local, 0), broadcast);
}

template <class Settings>
VSNMPResult VSNMPSession::openCommunity(const Settings& settings, long version, const VEndpoint& remote,
                                        const VEndpoint& local, bool broadcast)
{
    if (isOpen()) {
        return VSNMPResult::MISUSE;
    }
    if (settings.community.isEmpty()) {
        VF_LOG(kCategory, 3, u"Community is empty");
        return VSNMPResult::MISUSE;
    }
    if (!OpenIsConsistent(remote, local.address(), broadcast)) {
        return VSNMPResult::MISUSE;
    }
    std::string community;
    if (!ToNarrow(settings.community, community)) {
        return RefuseUnconvertible(u"community");
    }

    VScopedLock lock(VSNMPGlobalLock);
    InitNetSNMP();
    snmp_session record;
    snmp_sess_init(&record);
    record.version = version;
    record.timeout = static_cast<long>(settings.timeout) * 1000L;
    record.retries = settings.retries;
    record.myvoid = this;
    record.community = reinterpret_cast<u_char*>(community.data());
    record.community_len = community.size();
    const VSNMPResult result = commonOpen(record, remote, local, broadcast, settings.retries);
    Wipe(community);
    return result;
}

VSNMPResult VSNMPSession::open(const VSNMPv3USMSessionSettings& settings, const VEndpoint& remote,
                               const VEndpoint& local, bool broadcast)
{
    if (isOpen()) {
        return VSNMPResult::MISUSE;
    }
    if (!OpenIsConsistent(remote, local.address(), broadcast)) {
        return VSNMPResult::MISUSE;
    }

    const std::size_t securityEngineIdLength = settings.securityEngineId.length();
    if (securityEngineIdLength != 0 &&
        (securityEngineIdLength < kMinEngineIdLength || securityEngineIdLength > kMaxEngineIdLength)) {
        VF_LOG(kCategory, 0,
               u"[ERROR] VSNMPSession::open: security engine id must be between 5 and 32 characters long");
        return VSNMPResult::MISUSE;
    }
    const std::size_t contextEngineIdLength = settings.contextEngineId.length();
    if (contextEngineIdLength != 0 &&
        (contextEngineIdLength < kMinEngineIdLength || contextEngineIdLength > kMaxEngineIdLength)) {
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::open: context engine id must be between 5 and 32 characters long");
        return VSNMPResult::MISUSE;
    }
    std::string securityEngineId;
    std::string contextEngineId;
    std::string contextName;
    std::string securityName;
    if (!ToNarrow(settings.securityEngineId, securityEngineId)) {
        return RefuseUnconvertible(u"security engine id");
    }
    if (!ToNarrow(settings.contextEngineId, contextEngineId)) {
        return RefuseUnconvertible(u"context engine id");
    }
    if (!ToNarrow(settings.contextName, contextName)) {
        return RefuseUnconvertible(u"context name");
    }
    if (!ToNarrow(settings.user.securityName, securityName)) {
        return RefuseUnconvertible(u"user name");
    }

    const VSNMPUSMUser& user = settings.user;
    if (user.securityLevel == VSNMPUSMUser::kAuthNoPriv || user.securityLevel == VSNMPUSMUser::kAuthPriv) {
        if (user.authProtocol == VSNMPUSMUser::kAuthSHA1) {
            VF_LOG(kCategory, 0,
                   u"[ERROR] SessionOpen: you need to have advanced cryptography support in order to use HMACSHA1");
            return VSNMPResult::SECURITY_ERROR;
        }
        if (user.authProtocol != VSNMPUSMUser::kAuthMD5) {
            return VSNMPResult::UNKNOWN;
        }
    }
    if (user.securityLevel == VSNMPUSMUser::kAuthPriv) {
        VF_LOG(kCategory, 0,
               u"[ERROR] SessionOpen: you need to have advanced cryptography support in order to use privacy");
        return VSNMPResult::SECURITY_ERROR;
    }
    if (user.securityLevel != VSNMPUSMUser::kNoAuthNoPriv && user.securityLevel != VSNMPUSMUser::kAuthNoPriv) {
        return VSNMPResult::UNKNOWN;
    }

    VScopedLock lock(VSNMPGlobalLock);
    InitNetSNMP();
    snmp_session record;
    snmp_sess_init(&record);
    record.version = SNMP_VERSION_3;
    record.timeout = static_cast<long>(settings.timeout) * 1000L;
    record.retries = settings.retries;
    record.myvoid = this;
    record.engineBoots = settings.engineBoots;
    record.engineTime = settings.engineTime;
    if (!securityEngineId.empty()) {
        record.securityEngineID = reinterpret_cast<u_char*>(securityEngineId.data());
        record.securityEngineIDLen = securityEngineId.size();
    }
    if (!contextEngineId.empty()) {
        record.contextEngineID = reinterpret_cast<u_char*>(contextEngineId.data());
        record.contextEngineIDLen = contextEngineId.size();
    }
    if (!contextName.empty()) {
        record.contextName = contextName.data();
        record.contextNameLen = contextName.size();
    }
    if (!securityName.empty()) {
        record.securityName = securityName.data();
        record.securityNameLen = securityName.size();
    }
    record.securityLevel = ToNetSNMPSecurityLevel(user.securityLevel);

    std::vector<std::uint8_t> localizedKey;
    if (user.securityLevel == VSNMPUSMUser::kAuthNoPriv) {
        record.securityAuthProto = usmHMACMD5AuthProtocol;
        record.securityAuthProtoLen = USM_AUTH_PROTO_MD5_LEN;
        const VSNMPResult keyResult = SetSessionAuthKey(record, user, localizedKey);
        if (keyResult != VSNMPResult::SUCCESS) {
            Wipe(record.securityAuthKey, sizeof(record.securityAuthKey));
            return keyResult;
        }
    }

    localizedKey_.swap(localizedKey);
    const VSNMPResult result = commonOpen(record, remote, local, broadcast, settings.retries);
    Wipe(record.securityAuthKey, sizeof(record.securityAuthKey));
    if (result != VSNMPResult::SUCCESS) {
        Wipe(localizedKey_.data(), localizedKey_.size());
        localizedKey_.clear();
    } else {
        OpenV3Sessions().insert(this);
    }
    return result;
}

VSNMPResult VSNMPSession::commonOpen(snmp_session& record, const VEndpoint& remote, const VEndpoint& local,
                                     bool broadcast, std::int32_t retries)
{
    std::string peerName = (remote.isV6() ? "udp6:" : "udp:") + AsciiOf(remote.toString());
    record.peername = peerName.data();
    std::string localName;
    if (!remote.isV6() && !local.address().isAny()) {
        localName = AsciiOf(local.address().toString(false));
        record.localname = localName.data();
    }
    record.flags |= SNMP_FLAGS_DONT_PROBE;
    if (broadcast) {
        record.flags |= SNMP_FLAGS_UDP_BROADCAST;
    }

    VScopedLock lock(VSNMPGlobalLock);
    InitNetSNMP();

    // A default client address of the process would bind our socket to it; it is left out
    // for this open and put back afterwards.
    std::optional<std::string> savedClientAddress;
    if (const char* saved = netsnmp_ds_get_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR)) {
        savedClientAddress = saved;
    }
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR, nullptr);
    void* handle = snmp_sess_open(&record);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR,
                          savedClientAddress ? savedClientAddress->c_str() : nullptr);

    if (handle == nullptr) {
        const int code = record.s_snmp_errno != 0 ? record.s_snmp_errno : snmp_errno;
        VF_LOG(kCategory, 0, u"[ERROR] SessionOpen error: %d, '%s'", code, GetNetSNMPErrorString(code).c_str());
        return FailureResult(code);
    }

    netsnmp_transport* transport = snmp_sess_transport(handle);
    // Closes the library session again after a failed socket step. A socket number that we
    // closed ourselves is taken out of the transport first, so that it is not closed twice
    // (it may already belong to someone else).
    auto abandon = [&](bool socketClosed) {
        if (socketClosed && transport != nullptr) {
            transport->sock = -1;
        }
        snmp_sess_close(handle);
    };

    if (transport == nullptr) {
        abandon(false);
        VF_LOG(kCategory, 0, u"[ERROR] SessionOpen error: the session has no transport");
        return VSNMPResult::UNKNOWN;
    }

    if (local.isV6() && local.address().isAny()) {
        VDatagramSocket socket;
        socket.attach(transport->sock);
        VEndpoint bound;
        // The library binds IPv6 client sockets itself when it opens them; binding again would
        // fail, so only a socket that is still unbound is bound here.
        const bool alreadyBound = socket.getLocalEndpoint(bound) == VNetResult::SUCCESS && bound.port() != 0;
        const VNetResult bindResult = alreadyBound ? VNetResult::SUCCESS : socket.bind(local, false);
        socket.detach();
        if (bindResult != VNetResult::SUCCESS) {
            VF_LOG(kCategory, 0, u"[ERROR] SessionBind error '%ts", NetSDK::NetResultName(bindResult));
            abandon(false);
            return VSNMPResult::ADDRESS_ERROR;
        }
    }

    if (local.port() != 0) {
        VDatagramSocket old;
        old.attach(transport->sock);
        bool wasBroadcast = false;
        bool wasReuse = false;
        old.getBroadcast(wasBroadcast);
        old.getReuseAddress(wasReuse);
        old.close();

        VDatagramSocket fresh;
        VNetResult step = fresh.create(local.isV6());
        if (step != VNetResult::SUCCESS) {
            VF_LOG(kCategory, 0, u"[ERROR] VDatagramSocket.open error: %d, '%ts'", static_cast<int>(step),
                   NetSDK::NetResultName(step));
            abandon(true);
            return VSNMPResult::IO_ERROR;
        }
        if (local.isV6()) {
            // The port of an IPv6 socket is its own: an IPv4 session may hold the same number.
            step = fresh.setSockOpt(IPPROTO_IPV6, IPV6_V6ONLY, 1);
            if (step != VNetResult::SUCCESS) {
                VF_LOG(kCategory, 0, u"[ERROR] VDatagramSocket.open error: %d, '%ts'", static_cast<int>(step),
                       NetSDK::NetResultName(step));
                abandon(true);
                return VSNMPResult::IO_ERROR;
            }
        }
        step = fresh.bind(local, wasReuse);
        if (step != VNetResult::SUCCESS) {
            VF_LOG(kCategory, 0, u"[ERROR] VDatagramSocket.bind error: %d, '%ts'", static_cast<int>(step),
                   NetSDK::NetResultName(step));
            abandon(true);
            return VSNMPResult::IO_ERROR;
        }
        step = fresh.setBroadcast(wasBroadcast);
        if (step != VNetResult::SUCCESS) {
            VF_LOG(kCategory, 0, u"[ERROR] VDatagramSocket.setBroadcast error: %d, '%ts'", static_cast<int>(step),
                   NetSDK::NetResultName(step));
            abandon(true);
            return VSNMPResult::IO_ERROR;
        }
        transport->sock = fresh.detach();
    }

    // The library clears the do-not-probe flag once the session is open, and would then discover
    // an SNMPv3 peer's engine id inside the next send, waiting for the answer with VSNMPGlobalLock
    // held. The sessions discover it themselves (discoverEngine), waiting without the lock.
    if (netsnmp_session* opened = snmp_sess_session(handle)) {
        opened->flags |= SNMP_FLAGS_DONT_PROBE;
    }

    handle_ = handle;
    peer_ = remote;
    broadcast_ = broadcast;
    retries_ = retries;
    return VSNMPResult::SUCCESS;
}

VSNMPResult VSNMPSession::sendSync(const VSNMPPDU& request, VSNMPPDU& response)
{
    if (!isOpen() || !IsSendableRequest(request, u"sendSync")) {
        return VSNMPResult::MISUSE;
    }

    VScopedLock lock(VSNMPGlobalLock);
    snmp_pdu* clone = CloneForSend(request);
    if (clone == nullptr) {
        return VSNMPResult::UNKNOWN;
    }
    Inner::VSNMPExchange exchange;
    const int discovery = discoverEngine();
    if (discovery != SNMPERR_SUCCESS) {
        snmp_free_pdu(clone);
        exchange.status = STAT_ERROR;
    } else {
        RunExchange(handle_, clone, exchange);
    }
    if (exchange.status == STAT_TIMEOUT) {
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::sendSync timeout");
        finishDeferredClose();
        return VSNMPResult::TIMEOUT;
    }
    if (exchange.status != STAT_SUCCESS) {
        const int code = GetSessionErrno(handle_);
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::sendSync error: %d, '%s'", code,
               GetNetSNMPErrorString(code).c_str());
        finishDeferredClose();
        return FailureResult(code);
    }
    snmp_pdu* reply = exchange.takeReply();
    if (reply == nullptr) {
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::sendSync response is NULL");
        finishDeferredClose();
        return VSNMPResult::UNKNOWN;
    }
    response.attach(reply);
    finishDeferredClose();
    return VSNMPResult::SUCCESS;
}

int VSNMPSession::discoverEngine()
{
    netsnmp_session* session = snmp_sess_session(handle_);
    if (session == nullptr || session->version != SNMP_VERSION_3 || session->securityEngineIDLen != 0) {
        return SNMPERR_SUCCESS;
    }
    snmp_pdu* probe = EngineProbe();
    if (probe == nullptr) {
        session->s_snmp_errno = SNMPERR_MALLOC;
        return SNMPERR_MALLOC;
    }
    // The library takes the engine id from the report into the session while it reads it.
    Inner::VSNMPExchange exchange;
    RunExchange(handle_, probe, exchange);
    if (session->securityEngineIDLen == 0) {
        int code = session->s_snmp_errno;
        if (exchange.status == STAT_SUCCESS) {
            code = SNMPERR_INVALID_MSG; // a response where only a report can tell the engine id
        } else if (exchange.status == STAT_TIMEOUT) {
            code = SNMPERR_TIMEOUT;
        } else if (code == SNMPERR_SUCCESS || code == SNMPERR_GENERR) {
            code = SNMPERR_UNKNOWN_ENG_ID;
        }
        session->s_snmp_errno = code;
        return code;
    }
    session->s_snmp_errno = SNMPERR_SUCCESS;
    // Boots and time given with the settings hold for the engine just learnt.
    if (session->engineBoots != 0 || session->engineTime != 0) {
        set_enginetime(session->securityEngineID, static_cast<u_int>(session->securityEngineIDLen),
                       session->engineBoots, session->engineTime, TRUE);
    }
    // The session's user, with its keys localised for the engine, as the library makes it after
    // its own discovery.
    if (create_user_from_session(session) != SNMPERR_SUCCESS) {
        session->s_snmp_errno = SNMPERR_UNKNOWN_USER_NAME;
        return SNMPERR_UNKNOWN_USER_NAME;
    }
    return SNMPERR_SUCCESS;
}

VSNMPResult VSNMPSession::sendAsync(const VSNMPPDU& request, VSNMPCallback* callback)
{
    if (!isOpen() || closeDeferred_ || callback == nullptr || !IsSendableRequest(request, u"sendAsync")) {
        return VSNMPResult::MISUSE;
    }

    VScopedLock lock(VSNMPGlobalLock);
    snmp_pdu* clone = CloneForSend(request);
    if (clone == nullptr) {
        return VSNMPResult::UNKNOWN;
    }
    // An SNMPv3 peer whose engine id is not known yet is asked for it first; this thread waits
    // for the answer, other threads' SNMP work does not.
    const int discovery = discoverEngine();
    if (discovery != SNMPERR_SUCCESS || closeDeferred_) {
        snmp_free_pdu(clone);
        if (closeDeferred_) {
            // Closed by a callback of an earlier request, delivered while this thread waited.
            finishDeferredClose();
            return VSNMPResult::MISUSE;
        }
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::sendAsync error: %d, '%s'", discovery,
               GetNetSNMPErrorString(discovery).c_str());
        finishDeferredClose();
        return FailureResult(discovery);
    }
    requests_.emplace_back();
    Inner::VSNMPRequestRecord* record = &requests_.back();
    record->session = this;
    record->user = callback;
    record->inSend = true;
    record->requestId = static_cast<std::uint32_t>(clone->reqid);

    const int requestId = snmp_sess_async_send(handle_, clone, &VSNMPSession::SessionCallback, record);
    record->inSend = false;
    if (requestId == 0) {
        snmp_free_pdu(clone);
        const int code = GetSessionErrno(handle_);
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::sendAsync error: %d, '%s'", code,
               GetNetSNMPErrorString(code).c_str());
        // Whatever the library reported to the record inside the send is answered by this
        // result alone (a second report through the callback would count the request twice);
        // the library holds no request for it.
        EraseRecord(requests_, record);
        finishDeferredClose();
        return FailureResult(code);
    }
    record->requestId = static_cast<std::uint32_t>(requestId);

    // An outcome the library reported inside a send that still went out reaches the callback
    // now, once.
    if (const std::optional<VSNMPResult> outcome = std::exchange(record->deferred, std::nullopt)) {
        ++callbackDepth_;
        {
            VLockRelease release;
            VSNMPPDU none;
            (*callback)(*outcome, this, record->requestId, none);
        }
        --callbackDepth_;
    }
    finishDeferredClose();
    return VSNMPResult::SUCCESS;
}

int VSNMPSession::SessionCallback(int operation, snmp_session* session, int requestId, snmp_pdu* pdu, void* magic)
{
    auto* record = static_cast<Inner::VSNMPRequestRecord*>(magic);
    if (record == nullptr || record->session == nullptr) {
        return 1;
    }
    VSNMPSession* self = record->session;
    if (session != nullptr && session->myvoid != nullptr) {
        self = static_cast<VSNMPSession*>(session->myvoid);
    }

    if (operation == NETSNMP_CALLBACK_OP_RESEND) {
        ++record->resends;
        return 1;
    }
    if (record->finished || self->closing_ || self->closeDeferred_) {
        // The request already had its final call (or the session is closing): the library
        // may drop it.
        return 1;
    }

    VSNMPResult result = VSNMPResult::UNKNOWN;
    bool final = true; // the outcome ends the request whatever the user answers
    snmp_pdu* lent = nullptr;

    switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
        if (pdu == nullptr) {
            return 1;
        }
        final = false;
        lent = pdu;
        if (pdu->command == SNMP_MSG_REPORT) {
            const int type = snmpv3_get_report_type(pdu);
            // The library answers a notInTimeWindow report by sending the request again with
            // the time it just learnt, as long as its retries allow; the reply to that resend
            // is the real outcome.
            if (type == SNMPERR_NOT_IN_TIME_WINDOW && record->resends <= self->retries_) {
                return 1;
            }
            VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::SessionCallback error: %d, '%s'", type,
                   GetNetSNMPErrorString(type).c_str());
            result = FailureResult(type);
        } else if (pdu->command == SNMP_MSG_RESPONSE) {
            VF_LOG(kCategory, 0, u"[SUCCESS] VSNMPSession::SessionCallback: response %d received", requestId);
            result = VSNMPResult::SUCCESS;
        } else {
            VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::SessionCallback error: expected RESPONSE-PDU but got %s-PDU",
                   snmp_pdu_type(pdu->command));
            result = VSNMPResult::PROTOCOL_ERROR;
        }
        break;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::SessionCallback error: request %d timed out", requestId);
        result = VSNMPResult::TIMEOUT;
        break;
    case NETSNMP_CALLBACK_OP_SEND_FAILED: {
        // A retransmission that could not be sent: the request cannot succeed any more.
        const int code = session != nullptr ? session->s_snmp_errno : 0;
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::SessionCallback error: request %d could not be sent: %d, '%s'",
               requestId, code, GetNetSNMPErrorString(code).c_str());
        result = VSNMPResult::IO_ERROR;
        break;
    }
    case NETSNMP_CALLBACK_OP_SEC_ERROR: {
        // The agent refused the request's security (wrong key, unknown user): the report
        // that carries the reason may follow as a received message, and is then dropped.
        int code = SNMPERR_UNKNOWN_REPORT;
        if (pdu != nullptr && pdu->command == SNMP_MSG_REPORT) {
            code = snmpv3_get_report_type(pdu);
            lent = pdu;
        } else if (session != nullptr && session->s_snmp_errno != 0) {
            code = session->s_snmp_errno;
        }
        VF_LOG(kCategory, 0, u"[ERROR] VSNMPSession::SessionCallback error: %d, '%s'", code,
               GetNetSNMPErrorString(code).c_str());
        result = VSNMPResult::SECURITY_ERROR;
        break;
    }
    default:
        return 1;
    }

    if (record->inSend) {
        // Inside our own send: the send's result or the call after it reports this.
        if (final && !record->finished) {
            record->finished = true;
            record->deferred = result;
        }
        return 1;
    }

    VSNMPCallback* user = record->user;
    if (final) {
        record->finished = true;
    }
    bool answer = true;
    ++self->callbackDepth_;
    {
        VLockRelease release;
        VSNMPPDU response(lent);
        answer = (*user)(result, self, static_cast<std::uint32_t>(requestId), response);
    }
    --self->callbackDepth_;
    if (!final && answer) {
        record->finished = true;
    }
    return answer ? 1 : 0;
}

void VSNMPSession::forgetRequests() noexcept
{
    if (callbackDepth_ == 0) {
        requests_.clear();
    }
}

void VSNMPSession::finishDeferredClose()
{
    if (closeDeferred_ && callbackDepth_ == 0) {
        closeDeferred_ = false;
        closeNow();
    }
}

void VSNMPSession::close()
{
    if (!isOpen()) {
        return;
    }
    if (callbackDepth_ > 0) {
        // The library is still inside a call for this session: the library session is closed
        // once that call has returned. Until then nothing more is delivered or sent.
        closeDeferred_ = true;
        return;
    }
    closeNow();
}

void VSNMPSession::closeNow()
{
    if (handle_ == nullptr) {
        return;
    }
    {
        VScopedLock lock(VSNMPGlobalLock);
        closing_ = true;
        if (OpenV3Sessions().erase(this) != 0) {
            forgetUsmUser();
        }
        snmp_sess_close(handle_);
        handle_ = nullptr;
        requests_.clear();
        closing_ = false;
    }
    Wipe(localizedKey_.data(), localizedKey_.size());
    localizedKey_.clear();
    peer_ = VEndpoint();
    broadcast_ = false;
    retries_ = 0;
    closeDeferred_ = false;
}

void VSNMPSession::forgetUsmUser()
{
    // The library keeps one USM user, with the keys of the first session that used it, per
    // engine and user name for the whole process, and applies it to every later session of that
    // name: a corrected pass phrase would keep failing, a wrong one would keep working. When the
    // last open session of an engine and user name closes, the user goes, so that the next
    // session's own keys apply.
    const netsnmp_session* mine = snmp_sess_session(handle_);
    if (mine == nullptr || mine->securityNameLen == 0 || mine->securityName == nullptr ||
        mine->securityEngineIDLen == 0 || mine->securityEngineID == nullptr) {
        return;
    }
    for (const VSNMPSession* other : OpenV3Sessions()) {
        const netsnmp_session* theirs = other->handle_ != nullptr ? snmp_sess_session(other->handle_) : nullptr;
        if (theirs != nullptr && theirs->securityNameLen == mine->securityNameLen &&
            theirs->securityEngineIDLen == mine->securityEngineIDLen && theirs->securityName != nullptr &&
            theirs->securityEngineID != nullptr &&
            std::memcmp(theirs->securityName, mine->securityName, mine->securityNameLen) == 0 &&
            std::memcmp(theirs->securityEngineID, mine->securityEngineID, mine->securityEngineIDLen) == 0) {
            return; // still in use
        }
    }
    const std::string name(mine->securityName, mine->securityNameLen);
    if (struct usmUser* user = usm_get_user(mine->securityEngineID, mine->securityEngineIDLen, name.c_str())) {
        usm_remove_user(user);
        usm_free_user(user);
    }
}

VEndpoint VSNMPSession::getLocalEndpoint() const
{
    VEndpoint answer(0, peer_.isV6());
    if (!isOpen()) {
        return answer;
    }
    VScopedLock lock(VSNMPGlobalLock);
    InitNetSNMP();
    netsnmp_transport* transport = snmp_sess_transport(handle_);
    if (transport == nullptr || transport->sock < 0) {
        return answer;
    }
    VDatagramSocket socket;
    socket.attach(transport->sock);
    VEndpoint bound;
    if (socket.getLocalEndpoint(bound) == VNetResult::SUCCESS) {
        answer = bound;
    }
    socket.detach();
    return answer;
}

} // namespace VeltrixFramework::SNMPSDK2
