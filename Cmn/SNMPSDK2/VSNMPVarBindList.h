#pragma once
// The variable bindings of a PDU, or a free-standing list of them, presented without showing
// Net-SNMP's list type to users of the stack.
//
// A list is either owned (it holds library nodes of its own and frees them) or borrowed (it
// refers to a PDU's list head; the PDU frees the nodes, and adding adds to the PDU). Every
// library call is made under VSNMPGlobalLock; the list itself has no lock and is used by one
// thread at a time.

#include <cstddef>
#include <iterator>

#include "Cmn/SNMPSDK2/VSNMPVarBind.h"
#include "Cmn/SNMPSDK2/VSNMPVarBindMap.h"

struct variable_list; // Net-SNMP's list node; only the stack's own sources see its fields

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPVarBindList {
public:
    // A forward iterator over the bindings. A node is converted when it is first dereferenced
    // and kept until the iterator moves; string values borrow the node's bytes, so they are
    // valid only while the list (or its PDU) lives. Copy what must be kept.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = VSNMPVarBind;
        using difference_type = std::ptrdiff_t;
        using pointer = VSNMPVarBind*;
        using reference = VSNMPVarBind&;

        iterator() noexcept : node_(nullptr), cached_(false) {}
        explicit iterator(variable_list* node) noexcept : node_(node), cached_(false) {}
        // Copies take the position only; the copy converts its node again when dereferenced.
        iterator(const iterator& other) noexcept : node_(other.node_), cached_(false) {}
        iterator& operator=(const iterator& other) noexcept
        {
            node_ = other.node_;
            cached_ = false;
            return *this;
        }

        VSNMPVarBind& operator*();
        VSNMPVarBind* operator->() { return &**this; }
        iterator& operator++() noexcept;
        iterator operator++(int) noexcept;
        bool operator==(const iterator& other) const noexcept { return node_ == other.node_; }
        bool operator!=(const iterator& other) const noexcept { return node_ != other.node_; }

        // The library node at this position (null at the end); for the stack's own use.
        variable_list* node() const noexcept { return node_; }

    private:
        variable_list* node_;
        VSNMPVarBind cache_;
        bool cached_;
    };

    // Owned and empty.
    VSNMPVarBindList() noexcept;
    // Deep copies: the result owns a clone of other's nodes.
    VSNMPVarBindList(const VSNMPVarBindList& other);
    // The list becomes owned and holds a clone of other's nodes. Nodes it owned before are
    // freed; when it was borrowed, the PDU keeps its own nodes and this list no longer refers
    // to them.
    VSNMPVarBindList& operator=(const VSNMPVarBindList& other);
    ~VSNMPVarBindList();

    // Frees an own list, then borrows the list whose head field is at head (a PDU's).
    void attach(variable_list** head) noexcept;
    // Frees an own list and becomes owned and empty.
    void reset() noexcept;

    bool empty() const noexcept;
    bool isOwned() const noexcept { return owned_; }
    iterator begin() const noexcept;
    iterator end() const noexcept { return iterator(); }

    // Appends one binding. False when the library did not append it (an empty identifier, an
    // empty OBJECT IDENTIFIER value, a value the library refuses, no memory); the list is then
    // unchanged.
    bool add(const VSNMPOID& name, const VSNMPVariable& value);
    bool add(const VSNMPVarBind& binding);
    // Appends every binding from first up to, not including, last, in order; all or nothing.
    bool add(iterator first, iterator last);
    // Appends a copy of every binding of other, in order; all or nothing.
    bool append(const VSNMPVarBindList& other);

    // Replaces out with every binding, values copied; an identifier that occurs twice keeps
    // its first value.
    void toMap(VSNMPVarBindMap& out) const;

    // The first node (null when empty); for the stack's own use.
    variable_list* head() const noexcept;

private:
    variable_list** headField() noexcept { return owned_ ? &own_ : borrowed_; }
    void freeOwn() noexcept;
    // Appends an already built chain of nodes at the end of the list.
    void splice(variable_list* chain) noexcept;

    variable_list* own_;
    variable_list** borrowed_;
    bool owned_;
};

} // namespace VeltrixFramework::SNMPSDK2
