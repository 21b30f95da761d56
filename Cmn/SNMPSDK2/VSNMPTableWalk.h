#pragma once
// A walk of an SNMP table with GET-NEXT, row by row, all wanted columns in one PDU per row.
// The walk never sends anything: its owner asks the identifiers the walk names, hands it each
// response, and the walk turns the response into one row for its callback, until it leaves
// the list of identifiers to ask empty.

#include <cstdint>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPVarBindList.h"
#include "Cmn/SNMPSDK2/VSNMPVarBindMap.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPTableWalk {
public:
    class VCallback {
    public:
        virtual ~VCallback() = default;
        // One row: rowIndex is the part of the instance identifiers after their column, row
        // maps each column identifier to its value in that row. True stops the walk.
        virtual bool onRow(const VSNMPOID& rowIndex, const VSNMPVarBindMap& row) = 0;
        // The walk is over; called exactly once per walk.
        virtual void onEnd() = 0;
    };

    virtual ~VSNMPTableWalk() = default;

    // Starts (or restarts) a walk over columns; nextOids receives the first identifiers to
    // ask. maxRows 0 means no limit; the walk starts after firstRowIndex (empty: from the
    // start) and ends after a row at or beyond lastRowIndex (empty: no bound).
    virtual void start(const std::vector<VSNMPOID>& columns, std::vector<VSNMPOID>& nextOids,
                       std::uint32_t maxRows, const VSNMPOID& firstRowIndex,
                       const VSNMPOID& lastRowIndex) = 0;

    // Consumes the bindings answering the last nextOids, in that order. nextOids receives the
    // identifiers to ask next; left empty, the walk is over.
    virtual void processResponse(const VSNMPVarBindList::iterator& first,
                                 const VSNMPVarBindList::iterator& last, VCallback& callback,
                                 std::vector<VSNMPOID>& nextOids) = 0;
};

} // namespace VeltrixFramework::SNMPSDK2
