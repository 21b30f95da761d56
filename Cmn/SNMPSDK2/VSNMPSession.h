#pragma once
// One SNMP session of Net-SNMP's single-session interface towards one remote endpoint, in
// SNMPv1, SNMPv2c or SNMPv3 with USM (MD5 authentication; no privacy).
//
// A session is opened from a settings object and a remote and a local endpoint, optionally
// for broadcast. Requests go out synchronously (sendSync waits for the reply) or asynchronously
// (the reply reaches a VSNMPCallback while a VSNMPReactor pumps the session). Every call into the
// library is made under VSNMPGlobalLock; the lock is left one level while a user callback runs
// and while a thread waits for its own exchange in select(), so a silent peer holds up only the
// thread that waits for it. An SNMPv3 peer's engine id, when the settings give none, is asked for
// by the first send in the same way.
//
// A session is used by one thread at a time. It is shared through VSP and not copied; the
// destructor closes it. A session may be closed from inside one of its own callbacks: the
// library session is then closed as soon as the library has returned from that call.

#include <cstdint>
#include <list>
#include <vector>

#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPCallback.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPResult.h"
#include "Cmn/SNMPSDK2/VSNMPSessionSettings.h"

struct snmp_session; // Net-SNMP's session record; only the stack's own sources see its fields

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPConfigStorage;

namespace Inner {
class VSNMPReactorImpl;
struct VSNMPRequestRecord;
} // namespace Inner

class VSNMPSession : private Common::VNoncopyable {
public:
    // Closed.
    VSNMPSession();
    ~VSNMPSession();

    // Opens the session. MISUSE when it is open already, when the settings are unusable (an
    // empty community, an engine identifier of the wrong length, a text without a code-page
    // form, a missing key) or when the addresses do not fit together (broadcast over IPv6, a
    // local address of the other family). SECURITY_ERROR for SHA-1, privacy, a pass phrase
    // shorter than 8 characters and a key longer than 32 bytes. On failure the session stays
    // closed and nothing of the library stays open.
    VSNMPResult open(const VSNMPv1SessionSettings& settings, const NetSDK::VEndpoint& remote,
                     const NetSDK::VEndpoint& local, bool broadcast);
    VSNMPResult open(const VSNMPv2cSessionSettings& settings, const NetSDK::VEndpoint& remote,
                     const NetSDK::VEndpoint& local, bool broadcast);
    VSNMPResult open(const VSNMPv3USMSessionSettings& settings, const NetSDK::VEndpoint& remote,
                     const NetSDK::VEndpoint& local, bool broadcast);
    // The same with the local endpoint (local address, port 0).
    VSNMPResult open(const VSNMPv1SessionSettings& settings, const NetSDK::VEndpoint& remote,
                     const NetSDK::VIPAddress& local, bool broadcast);
    VSNMPResult open(const VSNMPv2cSessionSettings& settings, const NetSDK::VEndpoint& remote,
                     const NetSDK::VIPAddress& local, bool broadcast);
    VSNMPResult open(const VSNMPv3USMSessionSettings& settings, const NetSDK::VEndpoint& remote,
                     const NetSDK::VIPAddress& local, bool broadcast);

    // Opens this session towards remote with the version and settings that storage holds
    // (SNMPv1 "public" when nothing is stored, then kept there with saveDefaults); timeout
    // (milliseconds) and retries replace the stored ones. See VSNMPSessionCreate.h.
    VSNMPResult Create(const NetSDK::VIPAddress& remote, const Common::VSP<VSNMPConfigStorage>& storage,
                       std::int32_t timeout, std::int32_t retries, bool saveDefaults);

    // Sends a GET, GETNEXT, SET or GETBULK and waits for the response (time-out and retries of
    // the settings). SUCCESS hands the response PDU to response (also when it carries an SNMP
    // error status); on any failure response is left as it was. The caller's request is not
    // changed. MISUSE when closed, for an invalid request or a non-request command. Replies and
    // time-outs of this session's asynchronous requests that arrive meanwhile reach their
    // callbacks on this thread. However it ends, nothing of the request stays with the library.
    VSNMPResult sendSync(const VSNMPPDU& request, VSNMPPDU& response);

    // Sends a request and returns at once; the outcome reaches callback (see VSNMPCallback)
    // while a reactor pumps the session. MISUSE when closed, for an invalid or non-request
    // PDU and for a null callback. A send that fails here is only reported by the result: the
    // callback is not called for it. Returns at once, except for the first send to an SNMPv3
    // peer whose engine id is not known yet: that waits for the engine's answer (a silent peer:
    // TIMEOUT after the time-out and retries).
    VSNMPResult sendAsync(const VSNMPPDU& request, VSNMPCallback* callback);

    // Closes the library session and drops its pending requests (their callbacks are not
    // called). Nothing when closed.
    void close();

    bool isOpen() const noexcept { return handle_ != nullptr; }
    // The remote endpoint of the open session; 0.0.0.0 port 0 while closed.
    const NetSDK::VEndpoint& peer() const noexcept { return peer_; }
    bool isBroadcast() const noexcept { return broadcast_; }

    // The endpoint the session's socket is bound to; the any-address of the peer's family with
    // port 0 while closed or when the socket cannot tell.
    NetSDK::VEndpoint getLocalEndpoint() const;

    // The library's callback for asynchronous requests (called with VSNMPGlobalLock held).
    static int SessionCallback(int operation, snmp_session* session, int requestId, struct snmp_pdu* pdu,
                               void* magic);

private:
    friend class Inner::VSNMPReactorImpl;

    template <class Settings>
    VSNMPResult openCommunity(const Settings& settings, long version, const NetSDK::VEndpoint& remote,
                              const NetSDK::VEndpoint& local, bool broadcast);
    VSNMPResult commonOpen(snmp_session& record, const NetSDK::VEndpoint& remote, const NetSDK::VEndpoint& local,
                           bool broadcast, std::int32_t retries);

    // For the reactor, with VSNMPGlobalLock held.
    void* libraryHandle() const noexcept { return handle_; }
    // Frees the records of requests the library no longer holds (the session has none pending).
    void forgetRequests() noexcept;
    // Completes a close asked for inside one of this session's callbacks.
    void finishDeferredClose();
    void closeNow();
    // With VSNMPGlobalLock held: asks an SNMPv3 peer whose engine id the session does not know
    // yet for it (boots and time with it) and gives it to the session. The library's error
    // number, 0 when the engine id is known afterwards or the session is not SNMPv3.
    int discoverEngine();
    // Removes the library's USM user of this session's engine and user name when no other open
    // session shares it. With VSNMPGlobalLock held, before the library session closes.
    void forgetUsmUser();

    void* handle_ = nullptr;
    NetSDK::VEndpoint peer_;
    bool broadcast_ = false;
    std::int32_t retries_ = 0;
    // The localized authentication key: the library keeps a pointer to it, not a copy, so the
    // session holds the bytes until it closes.
    std::vector<std::uint8_t> localizedKey_;
    // One record per asynchronous request the library may still call back for.
    std::list<Inner::VSNMPRequestRecord> requests_;
    int callbackDepth_ = 0;
    bool closeDeferred_ = false;
    bool closing_ = false;
};

} // namespace VeltrixFramework::SNMPSDK2
