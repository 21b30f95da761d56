#include "Cmn/SNMPSDK2/VSNMPSimpleTableWalk.h"

#include <cstddef>

#include "Cmn/Common/Logger.h"

namespace VeltrixFramework::SNMPSDK2 {

namespace {

constexpr const char16_t* kCategory = u"VF_SNMP_SDK2";

// One column's answer in a response.
struct ColumnAnswer {
    bool counts = false;  // in the column's subtree, a value, and past what was asked
    VSNMPOID name;        // the instance identifier answered
    VSNMPOID rowIndex;    // name without the column's sub-identifiers
    VSNMPVariable value;
};

} // namespace

void VSNMPSimpleTableWalk::start(const std::vector<VSNMPOID>& columns, std::vector<VSNMPOID>& nextOids,
                                 std::uint32_t maxRows, const VSNMPOID& firstRowIndex,
                                 const VSNMPOID& lastRowIndex)
{
    columns_ = columns;
    maxRows_ = maxRows;
    firstRowIndex_ = firstRowIndex;
    lastRowIndex_ = lastRowIndex;
    rowCount_ = 0;
    next_.clear();
    next_.reserve(columns_.size());
    for (const VSNMPOID& column : columns_) {
        next_.push_back(column + firstRowIndex_);
    }
    nextOids = next_;
}

void VSNMPSimpleTableWalk::processResponse(const VSNMPVarBindList::iterator& first,
                                           const VSNMPVarBindList::iterator& last, VCallback& callback,
                                           std::vector<VSNMPOID>& nextOids)
{
    nextOids.clear();

    // Pair binding j with column j, as far as both go.
    std::vector<ColumnAnswer> answers;
    answers.reserve(columns_.size());
    std::size_t bindingCount = 0;
    for (VSNMPVarBindList::iterator it = first; it != last; ++it, ++bindingCount) {
        if (bindingCount >= columns_.size()) {
            continue;
        }
        const std::size_t j = bindingCount;
        const VSNMPVarBind& binding = *it;
        ColumnAnswer answer;
        // A GET-NEXT answer must lie after what was asked. An agent that answers an identifier
        // at or before it would otherwise have the walk ask the same place for ever, so such an
        // answer ends its column like one past the column's end.
        answer.counts = binding.name.startsWith(columns_[j]) && !binding.value.isException() &&
                        next_[j] < binding.name;
        if (answer.counts) {
            answer.name = binding.name;
            answer.rowIndex = VSNMPOID(binding.name, columns_[j].size());
            answer.value = binding.value;
        }
        answers.push_back(std::move(answer));
    }

    if (bindingCount != columns_.size()) {
        VF_LOG(kCategory, 4,
               u"VSNMPSimpleTableWalk::processResponse: m_column_oids/response varbind list size mismatch");
    }

    // The row delivered is the smallest row index any column answered.
    const VSNMPOID* rowId = nullptr;
    for (const ColumnAnswer& answer : answers) {
        if (answer.counts && (rowId == nullptr || answer.rowIndex < *rowId)) {
            rowId = &answer.rowIndex;
        }
    }
    if (rowId == nullptr) {
        VF_LOG(kCategory, 1, u"VSNMPSimpleTableWalk::processResponse: no row id, done");
        columns_.clear();
        next_.clear();
        callback.onEnd();
        return;
    }
    const VSNMPOID row_id = *rowId;

    // Columns without a value leave the walk; columns of a later row stay where they were, so
    // their value comes with that row.
    VSNMPVarBindMap row;
    std::vector<VSNMPOID> keptColumns;
    std::vector<VSNMPOID> keptNext;
    keptColumns.reserve(answers.size());
    keptNext.reserve(answers.size());
    for (std::size_t j = 0; j < answers.size(); ++j) {
        ColumnAnswer& answer = answers[j];
        if (!answer.counts) {
            continue;
        }
        keptColumns.push_back(columns_[j]);
        if (answer.rowIndex == row_id) {
            row.emplace(columns_[j], answer.value);
            keptNext.push_back(answer.name);
        } else {
            keptNext.push_back(next_[j]);
        }
    }
    columns_ = std::move(keptColumns);
    next_ = std::move(keptNext);

    if (columns_.empty()) {
        callback.onEnd();
        return;
    }
    if (callback.onRow(row_id, row)) {
        callback.onEnd();
        return;
    }
    if (maxRows_ != 0) {
        ++rowCount_;
        if (rowCount_ >= maxRows_) {
            callback.onEnd();
            return;
        }
    }
    if (!lastRowIndex_.empty() && row_id >= lastRowIndex_) {
        callback.onEnd();
        return;
    }
    nextOids = next_;
}

} // namespace VeltrixFramework::SNMPSDK2
