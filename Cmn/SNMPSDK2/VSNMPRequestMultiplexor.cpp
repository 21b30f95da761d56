#include "Cmn/SNMPSDK2/VSNMPRequestMultiplexor.h"

#include <cstddef>
#include <utility>

#include "Cmn/Common/Logger.h"
#include "Cmn/SNMPSDK2/VSNMPErrorStatus.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace VeltrixFramework::SNMPSDK2 {

using Common::VSP;

namespace {

constexpr const char16_t* kCategory = u"VF_SNMP_SDK2";

// Rounds of one flush. A further round is only made when a PDU could not be built and the
// onError callbacks of its requests queued new requests (a handler asking its other
// identifiers again); the bound keeps a callback that queues a bad request again and again
// from holding the flush.
constexpr int kMaxFlushRounds = 4;

constexpr std::uint32_t kStatusUnknown = static_cast<std::uint32_t>(VSNMPErrorStatus::Unknown);
constexpr std::uint32_t kStatusTooBig = static_cast<std::uint32_t>(VSNMPErrorStatus::TooBig);

VSNMPOID FirstOid(const VSNMPRequestMultiplexor::VRequest& request)
{
    return request.oids.empty() ? VSNMPOID() : request.oids.front();
}

// The walk's callback of a table request: rows go to the table callback, the end of the walk
// is reported to it as onError with status 0 and the empty identifier.
class VTableWalkCallback : public VSNMPTableWalk::VCallback {
public:
    VTableWalkCallback(VSNMPRequestMultiplexor& multiplexor, VSNMPRequestMultiplexor::VTableCallback* callback)
        : multiplexor_(multiplexor), callback_(callback)
    {
    }

    bool onRow(const VSNMPOID& rowIndex, const VSNMPVarBindMap& row) override
    {
        return callback_->onRow(multiplexor_, rowIndex, row);
    }

    void onEnd() override { callback_->onError(multiplexor_, 0, VSNMPOID()); }

private:
    VSNMPRequestMultiplexor& multiplexor_;
    VSNMPRequestMultiplexor::VTableCallback* callback_;
};

} // namespace

// --- The request kinds ------------------------------------------------------------------------

VSNMPRequestMultiplexor::VSimpleRequest::VSimpleRequest(VSNMPRequestMultiplexor* owner,
                                                        const std::vector<VSNMPOID>& identifiers, VCallback* cb)
    : VRequest(owner), callback(cb)
{
    oids = identifiers;
}

bool VSNMPRequestMultiplexor::VSimpleRequest::processResponse(const VSNMPVarBindList::iterator& first,
                                                              const VSNMPVarBindList::iterator& last)
{
    callback->onValue(*multiplexor, first, last);
    return false;
}

void VSNMPRequestMultiplexor::VSimpleRequest::onError(std::uint32_t status, const VSNMPOID& oid)
{
    callback->onError(*multiplexor, status, oid);
}

VSNMPRequestMultiplexor::VTableRequest::VTableRequest(VSNMPRequestMultiplexor* owner,
                                                      const std::vector<VSNMPOID>& columns, VTableCallback* cb,
                                                      std::uint32_t maxRows, const VSNMPOID& firstRowIndex,
                                                      const VSNMPOID& lastRowIndex)
    : VRequest(owner), callback(cb)
{
    walk.start(columns, oids, maxRows, firstRowIndex, lastRowIndex);
}

bool VSNMPRequestMultiplexor::VTableRequest::processResponse(const VSNMPVarBindList::iterator& first,
                                                             const VSNMPVarBindList::iterator& last)
{
    VTableWalkCallback walkCallback(*multiplexor, callback);
    walk.processResponse(first, last, walkCallback, oids);
    return !oids.empty();
}

void VSNMPRequestMultiplexor::VTableRequest::onError(std::uint32_t status, const VSNMPOID& oid)
{
    callback->onError(*multiplexor, status, oid);
}

VSNMPRequestMultiplexor::VPartialRequest::VPartialRequest(VSNMPRequestMultiplexor* owner,
                                                          const VSP<VRequest>& source_, bool secondHalf_)
    : VRequest(owner), source(source_), secondHalf(secondHalf_)
{
}

bool VSNMPRequestMultiplexor::VPartialRequest::processResponse(const VSNMPVarBindList::iterator& first,
                                                               const VSNMPVarBindList::iterator& last)
{
    // The partner stays alive for this call even after the link is dropped.
    VSP<VPartialRequest> other = std::move(partner);
    if (failed) {
        return false;
    }
    if (other.isEmpty() || !other->answered) {
        // The first half to answer keeps its bindings until the other half's answer comes.
        if (!collected.add(first, last)) {
            partner = std::move(other);
            onError(kStatusUnknown, FirstOid(*this));
            return false;
        }
        answered = true;
        return false;
    }

    answered = true;
    VSNMPVarBindList merged;
    const bool copied = other->secondHalf ? (merged.add(first, last) && merged.append(other->collected))
                                          : (merged.append(other->collected) && merged.add(first, last));
    other->collected.reset();
    if (!copied) {
        source->onError(kStatusUnknown, FirstOid(*source));
        return false;
    }
    return source->processResponse(merged.begin(), merged.end());
}

void VSNMPRequestMultiplexor::VPartialRequest::onError(std::uint32_t status, const VSNMPOID& oid)
{
    if (answered || failed) {
        return;
    }
    answered = true;
    failed = true;
    VSP<VPartialRequest> other = std::move(partner);
    if (!other.isEmpty()) {
        other->failed = true;
        other->partner.reset();
    }
    source->onError(status, oid);
}

void VSNMPRequestMultiplexor::VPartialRequest::abandon()
{
    const bool wasOpen = !answered && !failed;
    answered = true;
    failed = true;
    collected.reset();
    VSP<VPartialRequest> other = std::move(partner);
    if (!other.isEmpty()) {
        other->failed = true;
        other->partner.reset();
        other->collected.reset();
    }
    // A source that is itself a half can no longer be completed either.
    if (wasOpen && !source.isEmpty() && source->isPartial()) {
        static_cast<VPartialRequest*>(source.get())->abandon();
    }
}

// --- The multiplexor --------------------------------------------------------------------------

VSNMPRequestMultiplexor::~VSNMPRequestMultiplexor()
{
    forgetAll();
    abandonAll(getQueue_);
    abandonAll(getNextQueue_);
}

void VSNMPRequestMultiplexor::abandonAll(const RequestList& requests)
{
    for (const VSP<VRequest>& request : requests) {
        if (!request.isEmpty() && request->isPartial()) {
            static_cast<VPartialRequest*>(request.get())->abandon();
        }
    }
}

void VSNMPRequestMultiplexor::forgetAll()
{
    std::map<std::uint32_t, Entry> forgotten;
    forgotten.swap(sent_);
    for (const auto& [id, entry] : forgotten) {
        abandonAll(entry.requests);
    }
}

void VSNMPRequestMultiplexor::addSimpleRequest(const std::vector<VSNMPOID>& oids, VCallback* callback)
{
    if (oids.empty()) {
        return;
    }
    getNextQueue_.push_back(VSP<VRequest>(new VSimpleRequest(this, oids, callback)));
}

void VSNMPRequestMultiplexor::addTableRequest(const std::vector<VSNMPOID>& columns, VTableCallback* callback,
                                              std::uint32_t maxRows, const VSNMPOID& firstRowIndex,
                                              const VSNMPOID& lastRowIndex)
{
    if (columns.empty()) {
        return;
    }
    getNextQueue_.push_back(
        VSP<VRequest>(new VTableRequest(this, columns, callback, maxRows, firstRowIndex, lastRowIndex)));
}

void VSNMPRequestMultiplexor::makeRequests(std::vector<VSNMPPDU>& out)
{
    forgetAll();
    flush(out, true);
}

void VSNMPRequestMultiplexor::forgetRequest(std::uint32_t requestId)
{
    auto found = sent_.find(requestId);
    if (found == sent_.end()) {
        return;
    }
    Entry entry = std::move(found->second);
    sent_.erase(found);
    abandonAll(entry.requests);
}

void VSNMPRequestMultiplexor::flush(std::vector<VSNMPPDU>& out, bool clearOut)
{
    if (clearOut) {
        out.clear();
    }
    for (int round = 0; round < kMaxFlushRounds && (!getQueue_.empty() || !getNextQueue_.empty()); ++round) {
        if (!getQueue_.empty()) {
            RequestList queue;
            queue.swap(getQueue_);
            buildPDU(false, queue, out);
        }
        if (!getNextQueue_.empty()) {
            RequestList queue;
            queue.swap(getNextQueue_);
            buildPDU(true, queue, out);
        }
    }
}

void VSNMPRequestMultiplexor::buildPDU(bool getNext, const RequestList& requests, std::vector<VSNMPPDU>& out)
{
    VSNMPPDU pdu(getNext ? VSNMPCommand::GetNext : VSNMPCommand::Get);
    bool complete = pdu.isValid();
    const VSNMPVariable null;
    for (const VSP<VRequest>& request : requests) {
        for (const VSNMPOID& oid : request->oids) {
            if (complete && !pdu.addVarBind(oid, null)) {
                complete = false;
            }
        }
    }
    if (!complete) {
        // A PDU without one of its bindings would shift the positions of the others, and the
        // answers would reach the wrong requests; it is not sent at all.
        VF_LOG(kCategory, 4, u"VSNMPRequestMultiplexor::flush: cannot build the request PDU, not sent");
        for (const VSP<VRequest>& request : requests) {
            request->onError(kStatusUnknown, FirstOid(*request));
        }
        return;
    }

    const std::uint32_t requestId = pdu.requestId();
    auto [position, inserted] = sent_.try_emplace(requestId);
    if (!inserted) {
        // The library's request ids have wrapped onto a PDU never answered: that one is
        // forgotten, as its answer could no longer be told from this one's.
        abandonAll(position->second.requests);
    }
    position->second.getNext = getNext;
    position->second.requests = requests;
    out.push_back(std::move(pdu));
}

bool VSNMPRequestMultiplexor::splitTooBigPDU(const Entry& entry, std::vector<VSNMPPDU>& out)
{
    std::size_t count = 0;
    for (const VSP<VRequest>& request : entry.requests) {
        count += request->oids.size();
    }
    if (count < 2) {
        VF_LOG(u"VF_SNMPSDK2", 3,
               u"SNMP Request Multiplexor: received tooBig for unsplittable packet (oids count < 2)");
        return false;
    }

    std::size_t remaining = count / 2;
    RequestList firstList;
    RequestList secondList;
    std::size_t i = 0;
    const std::size_t requestCount = entry.requests.size();
    for (; i < requestCount && entry.requests[i]->oids.size() <= remaining; ++i) {
        remaining -= entry.requests[i]->oids.size();
        firstList.push_back(entry.requests[i]);
    }
    if (i < requestCount && remaining != 0) {
        // The request on the split point travels as two halves, merged again on answer.
        const VSP<VRequest>& straddling = entry.requests[i];
        VSP<VPartialRequest> firstHalf(new VPartialRequest(this, straddling, false));
        VSP<VPartialRequest> secondHalf(new VPartialRequest(this, straddling, true));
        const auto cut = straddling->oids.begin() + static_cast<std::ptrdiff_t>(remaining);
        firstHalf->oids.assign(straddling->oids.begin(), cut);
        secondHalf->oids.assign(cut, straddling->oids.end());
        firstHalf->partner = secondHalf;
        secondHalf->partner = firstHalf;
        firstList.push_back(firstHalf);
        secondList.push_back(secondHalf);
        ++i;
    }
    for (; i < requestCount; ++i) {
        secondList.push_back(entry.requests[i]);
    }

    buildPDU(entry.getNext, firstList, out);
    buildPDU(entry.getNext, secondList, out);
    return true;
}

void VSNMPRequestMultiplexor::processResponse(const VSNMPPDU& response, std::vector<VSNMPPDU>& out)
{
    out.clear();
    auto found = sent_.find(response.requestId());
    if (found == sent_.end()) {
        VF_LOG(kCategory, 4, u"VSNMPRequestMultiplexor::processResponse: request id not found, skipping");
        return;
    }
    // The entry leaves the map before any callback runs, so callbacks may forget requests or
    // make new ones.
    const Entry entry = std::move(found->second);
    sent_.erase(found);

    const std::uint32_t status = static_cast<std::uint32_t>(response.errorStatus());
    const std::uint32_t index = response.errorIndex();
    RequestList& queue = queueOf(entry.getNext);

    if (status != 0 && index == 0) {
        VF_LOG(kCategory, 1,
               u"VSNMPRequestMultiplexor::processResponse: response error status is %d, error index is 0, "
               u"general error, skipping",
               static_cast<int>(status));
        if (status == kStatusTooBig) {
            if (!splitTooBigPDU(entry, out)) {
                for (const VSP<VRequest>& request : entry.requests) {
                    if (!request->oids.empty()) {
                        request->onError(kStatusTooBig, request->oids.front());
                        break;
                    }
                }
                abandonAll(entry.requests);
            }
            flush(out, false);
            return;
        }
    }

    if (status != 0) {
        VF_LOG(kCategory, 4,
               u"VSNMPRequestMultiplexor::processResponse: response error status is %d, error index is %d, fixing",
               static_cast<int>(status), static_cast<int>(index));
        // The error index counts the bindings from 1.
        std::size_t failing = entry.requests.size();
        std::size_t failingOffset = 0;
        std::size_t position = 1;
        for (std::size_t i = 0; i < entry.requests.size(); ++i) {
            const std::size_t count = entry.requests[i]->oids.size();
            if (position <= index && index < position + count) {
                failing = i;
                failingOffset = index - position;
                break;
            }
            position += count;
        }

        if (failing < entry.requests.size()) {
            for (std::size_t i = 0; i < entry.requests.size(); ++i) {
                const VSP<VRequest>& request = entry.requests[i];
                if (i == failing) {
                    request->onError(status, request->oids[failingOffset]);
                } else {
                    queue.push_back(request);
                }
            }
        } else {
            VF_LOG(kCategory, 4,
                   u"VSNMPRequestMultiplexor::processResponse: response error status is %d, bad error index %d",
                   static_cast<int>(status), static_cast<int>(index));
            // Nothing tells which request the device refuses: every one is asked again, but
            // a device that keeps answering so cannot hold a request for ever.
            for (const VSP<VRequest>& request : entry.requests) {
                if (++request->blindRetries > kMaxBlindRetries) {
                    VF_LOG(kCategory, 4,
                           u"VSNMPRequestMultiplexor::processResponse: response error status is %d after %d "
                           u"requests, giving up",
                           static_cast<int>(status), static_cast<int>(request->blindRetries));
                    request->onError(status, FirstOid(*request));
                } else {
                    queue.push_back(request);
                }
            }
        }
        flush(out, true);
        return;
    }

    VSNMPVarBindList::iterator cursor = response.varBindList().begin();
    const VSNMPVarBindList::iterator end = response.varBindList().end();
    for (std::size_t i = 0; i < entry.requests.size(); ++i) {
        const VSP<VRequest>& request = entry.requests[i];
        VSNMPVarBindList::iterator stop = cursor;
        bool shortPdu = false;
        for (std::size_t k = 0; k < request->oids.size(); ++k) {
            if (stop == end) {
                shortPdu = true;
                break;
            }
            ++stop;
        }
        if (shortPdu) {
            VF_LOG(kCategory, 4, u"VSNMPRequestMultiplexor::processResponse: short pdu received, skipping");
            RequestList unanswered(entry.requests.begin() + static_cast<std::ptrdiff_t>(i), entry.requests.end());
            abandonAll(unanswered);
            abandonAll(getQueue_);
            abandonAll(getNextQueue_);
            getQueue_.clear();
            getNextQueue_.clear();
            return;
        }

        request->blindRetries = 0;
        if (request->processResponse(cursor, stop)) {
            VSP<VRequest> again = request;
            while (again->isPartial()) {
                again = again->sourceRequest();
            }
            queue.push_back(again);
        }
        cursor = stop;
    }
    flush(out, true);
}

} // namespace VeltrixFramework::SNMPSDK2
