#pragma once
// Packs many small logical requests for one device into as few GET-NEXT PDUs as possible and
// routes the bindings of each response back to the request they answer.
//
// A logical request is a simple request (identifiers read once, answered to a VCallback) or a
// table request (a walk of table columns, answered row by row to a VTableCallback). The
// multiplexor never sends: makeRequests and processResponse fill the caller's vector with the
// PDUs to send; the caller sends them, hands every response back to processResponse and sends
// what that produced, until nothing is produced and isIdle answers true.
//
// A tooBig answer splits its PDU in two; a request that straddles the split travels as two
// partial requests, whose answers are merged before the request itself sees them. An error
// status with an error index names the failing request, which gets onError, while the others
// are asked again. An error that names no request (index 0, or an index past the last binding)
// has every request asked again, but only a few times in a row, so that a device that always
// answers so cannot keep the exchange going for ever; after that each request gets onError.
//
// Single-threaded: one thread adds requests, sends the PDUs and hands in the responses;
// callbacks run on it inside processResponse and may add requests, which go out with the PDUs
// of the same call.

#include <cstdint>
#include <map>
#include <vector>

#include "Cmn/Common/VSP.h"
#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPSimpleTableWalk.h"
#include "Cmn/SNMPSDK2/VSNMPVarBindList.h"
#include "Cmn/SNMPSDK2/VSNMPVarBindMap.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPRequestMultiplexor {
public:
    // The receiver of a simple request. Callbacks are owned by the caller and must outlive
    // every request that names them.
    class VCallback {
    public:
        virtual ~VCallback() = default;
        // The bindings answering the request's identifiers, in their order.
        virtual void onValue(VSNMPRequestMultiplexor& multiplexor, const VSNMPVarBindList::iterator& first,
                             const VSNMPVarBindList::iterator& last) = 0;
        // The request failed: status is a VSNMPErrorStatus value (1 also when its PDU could not
        // be built), oid the identifier the failure names.
        virtual void onError(VSNMPRequestMultiplexor& multiplexor, std::uint32_t status, const VSNMPOID& oid) = 0;
    };

    // The receiver of a table request.
    class VTableCallback {
    public:
        virtual ~VTableCallback() = default;
        // One row, keyed by column identifier; true stops the walk.
        virtual bool onRow(VSNMPRequestMultiplexor& multiplexor, const VSNMPOID& rowIndex,
                           const VSNMPVarBindMap& row) = 0;
        // The request failed (as VCallback::onError), or, with status 0 and the empty
        // identifier, the walk is over.
        virtual void onError(VSNMPRequestMultiplexor& multiplexor, std::uint32_t status, const VSNMPOID& oid) = 0;
    };

    // One logical request, shared through counted pointers between the queues, the entries of
    // sent PDUs and partial requests.
    class VRequest {
    public:
        explicit VRequest(VSNMPRequestMultiplexor* owner) : multiplexor(owner) {}
        virtual ~VRequest() = default;
        VRequest(const VRequest&) = delete;
        VRequest& operator=(const VRequest&) = delete;

        // The bindings answering oids, in order; true asks to be sent again (oids then hold
        // what to ask next).
        virtual bool processResponse(const VSNMPVarBindList::iterator& first,
                                     const VSNMPVarBindList::iterator& last) = 0;
        virtual void onError(std::uint32_t status, const VSNMPOID& oid) = 0;
        virtual bool isPartial() const { return false; }
        virtual Common::VSP<VRequest> sourceRequest() const { return Common::VSP<VRequest>(); }

        VSNMPRequestMultiplexor* multiplexor;
        std::vector<VSNMPOID> oids;
        // Consecutive times this request was asked again because an error named no request.
        std::uint32_t blindRetries = 0;
    };

    class VSimpleRequest : public VRequest {
    public:
        VSimpleRequest(VSNMPRequestMultiplexor* owner, const std::vector<VSNMPOID>& identifiers, VCallback* cb);
        bool processResponse(const VSNMPVarBindList::iterator& first, const VSNMPVarBindList::iterator& last) override;
        void onError(std::uint32_t status, const VSNMPOID& oid) override;

        VCallback* callback;
    };

    class VTableRequest : public VRequest {
    public:
        // Starts the walk: oids become the first identifiers to ask.
        VTableRequest(VSNMPRequestMultiplexor* owner, const std::vector<VSNMPOID>& columns, VTableCallback* cb,
                      std::uint32_t maxRows, const VSNMPOID& firstRowIndex, const VSNMPOID& lastRowIndex);
        bool processResponse(const VSNMPVarBindList::iterator& first, const VSNMPVarBindList::iterator& last) override;
        void onError(std::uint32_t status, const VSNMPOID& oid) override;

        VTableCallback* callback;
        VSNMPSimpleTableWalk walk;
    };

    // One half of a request split by a tooBig answer. The halves hold each other until one
    // gets its answer or error, or until the multiplexor abandons them.
    class VPartialRequest : public VRequest {
    public:
        VPartialRequest(VSNMPRequestMultiplexor* owner, const Common::VSP<VRequest>& source_, bool secondHalf_);
        bool processResponse(const VSNMPVarBindList::iterator& first, const VSNMPVarBindList::iterator& last) override;
        void onError(std::uint32_t status, const VSNMPOID& oid) override;
        bool isPartial() const override { return true; }
        Common::VSP<VRequest> sourceRequest() const override { return source; }

        // This half will never be answered: neither half reaches the source any more, and the
        // link between the halves (and up through a source that is itself a half) is broken.
        void abandon();

        Common::VSP<VRequest> source;
        bool answered = false;
        bool failed = false;
        bool secondHalf = false;
        Common::VSP<VPartialRequest> partner;
        VSNMPVarBindList collected;
    };

    // Times in a row a request is asked again after errors that named no request.
    static constexpr std::uint32_t kMaxBlindRetries = 3;

    VSNMPRequestMultiplexor() = default;
    // Releases every queued request and every entry, breaking the links of split halves.
    ~VSNMPRequestMultiplexor();
    VSNMPRequestMultiplexor(const VSNMPRequestMultiplexor&) = delete;
    VSNMPRequestMultiplexor& operator=(const VSNMPRequestMultiplexor&) = delete;

    // Queues a simple request over a copy of oids; an empty list queues nothing.
    void addSimpleRequest(const std::vector<VSNMPOID>& oids, VCallback* callback);
    // Queues a table request over columns; an empty list queues nothing.
    void addTableRequest(const std::vector<VSNMPOID>& columns, VTableCallback* callback, std::uint32_t maxRows,
                         const VSNMPOID& firstRowIndex, const VSNMPOID& lastRowIndex);

    // Forgets every sent PDU, then flush(out, true).
    void makeRequests(std::vector<VSNMPPDU>& out);
    // Appends a GET PDU of the GET queue and a GET-NEXT PDU of the GET-NEXT queue (those that
    // are not empty), clearing out first when asked. A PDU whose bindings cannot all be added
    // is not sent: each of its requests gets onError (1, its first identifier).
    void flush(std::vector<VSNMPPDU>& out, bool clearOut);
    // Routes one response; out receives the PDUs to send next (possibly none).
    void processResponse(const VSNMPPDU& response, std::vector<VSNMPPDU>& out);
    // Forgets one sent PDU without calling any callback; its response is then unknown.
    void forgetRequest(std::uint32_t requestId);
    // True when no sent PDU waits for its response.
    bool isIdle() const noexcept { return sent_.empty(); }

private:
    using RequestList = std::vector<Common::VSP<VRequest>>;

    struct Entry {
        bool getNext = true;
        RequestList requests;
    };

    bool splitTooBigPDU(const Entry& entry, std::vector<VSNMPPDU>& out);
    // Builds one PDU of requests, registers its entry and appends it to out.
    void buildPDU(bool getNext, const RequestList& requests, std::vector<VSNMPPDU>& out);
    RequestList& queueOf(bool getNext) noexcept { return getNext ? getNextQueue_ : getQueue_; }
    // Drops requests that will never be answered, breaking the links of split halves.
    static void abandonAll(const RequestList& requests);
    void forgetAll();

    std::map<std::uint32_t, Entry> sent_;
    RequestList getQueue_;
    RequestList getNextQueue_;
};

} // namespace VeltrixFramework::SNMPSDK2
