#pragma once
// The searcher's way to discovery and SNMP. It is made by the searcher constructors that
// search; until it carries the searches, the searcher holds none.

class VFWrapper {
public:
    virtual ~VFWrapper() = default;
};
