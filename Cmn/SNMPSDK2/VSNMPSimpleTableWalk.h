#pragma once
// The table walk of the SNMP stack: all columns asked side by side, one row delivered per
// response. A column that runs past its end (or answers an exception) leaves the walk; a
// column whose next value belongs to a later row than the others is asked again from the same
// place, so each row is delivered with the values it really has.

#include <cstdint>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPTableWalk.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPSimpleTableWalk : public VSNMPTableWalk {
public:
    VSNMPSimpleTableWalk() = default;
    ~VSNMPSimpleTableWalk() override = default;

    void start(const std::vector<VSNMPOID>& columns, std::vector<VSNMPOID>& nextOids,
               std::uint32_t maxRows, const VSNMPOID& firstRowIndex,
               const VSNMPOID& lastRowIndex) override;

    void processResponse(const VSNMPVarBindList::iterator& first, const VSNMPVarBindList::iterator& last,
                         VCallback& callback, std::vector<VSNMPOID>& nextOids) override;

    // The columns still walked and the identifier to ask next for each (parallel lists).
    const std::vector<VSNMPOID>& columns() const noexcept { return columns_; }
    const std::vector<VSNMPOID>& next() const noexcept { return next_; }
    std::uint32_t rowCount() const noexcept { return rowCount_; }

private:
    std::vector<VSNMPOID> columns_;
    std::vector<VSNMPOID> next_;
    std::uint32_t maxRows_ = 0;
    VSNMPOID firstRowIndex_;
    VSNMPOID lastRowIndex_;
    std::uint32_t rowCount_ = 0;
};

} // namespace VeltrixFramework::SNMPSDK2
