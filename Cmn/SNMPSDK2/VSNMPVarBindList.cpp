#include "Cmn/SNMPSDK2/VSNMPVarBindList.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>
#include <new>
#include <vector>

#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"

namespace VeltrixFramework::SNMPSDK2 {

namespace {

using Common::VScopedLock;

// Net-SNMP's sub-identifiers are as wide as a long on this platform; ours are 32 bits. Both
// directions convert element by element, never by reinterpreting the bytes.
class NetSNMPOids {
public:
    explicit NetSNMPOids(const std::uint32_t* units, std::uint32_t count) : count_(count)
    {
        oid* target = inline_;
        if (count > VSNMPOID::kInlineCapacity) {
            heap_.resize(count);
            target = heap_.data();
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            target[i] = units[i];
        }
        data_ = target;
    }
    NetSNMPOids(const NetSNMPOids&) = delete;
    NetSNMPOids& operator=(const NetSNMPOids&) = delete;

    const oid* data() const noexcept { return data_; }
    std::size_t count() const noexcept { return count_; }
    std::size_t bytes() const noexcept { return count_ * sizeof(oid); }

private:
    oid inline_[VSNMPOID::kInlineCapacity];
    std::vector<oid> heap_;
    const oid* data_;
    std::size_t count_;
};

VSNMPOID FromNetSNMPOids(const oid* units, std::size_t count)
{
    VSNMPOID identifier;
    if (units == nullptr || count == 0) {
        return identifier;
    }
    // The library's parser refuses sub-identifiers above 2^32 - 1, so nothing is cut here.
    if (count <= VSNMPOID::kInlineCapacity) {
        std::uint32_t narrowed[VSNMPOID::kInlineCapacity];
        for (std::size_t i = 0; i < count; ++i) {
            narrowed[i] = static_cast<std::uint32_t>(units[i]);
        }
        identifier.assign(narrowed, static_cast<std::uint32_t>(count));
    } else {
        std::vector<std::uint32_t> narrowed(count);
        for (std::size_t i = 0; i < count; ++i) {
            narrowed[i] = static_cast<std::uint32_t>(units[i]);
        }
        identifier.assign(narrowed.data(), static_cast<std::uint32_t>(count));
    }
    return identifier;
}

std::uint32_t Low32(const long* value) noexcept
{
    return value != nullptr ? static_cast<std::uint32_t>(*value) : 0;
}

// The value of one library node.
void ReadValue(const variable_list& node, VSNMPVariable& out)
{
    switch (node.type) {
    case ASN_INTEGER:
        out = VSNMPVariable(VSNMPVariableType::Integer, Low32(node.val.integer));
        break;
    case ASN_BIT_STR:
        out.setBitString(node.val.bitstring, static_cast<std::uint32_t>(node.val_len));
        break;
    case ASN_OCTET_STR:
        out.setOctetString(node.val.string, static_cast<std::uint32_t>(node.val_len));
        break;
    case ASN_NULL:
        out = VSNMPVariable(VSNMPVariableType::Null);
        break;
    case ASN_OBJECT_ID:
        out = VSNMPVariable(FromNetSNMPOids(node.val.objid, node.val_len / sizeof(oid)));
        break;
    case ASN_IPADDRESS:
        // Four octets in network order; a malformed length is no address.
        if (node.val.string != nullptr && node.val_len == 4) {
            const u_char* octets = node.val.string;
            const std::uint32_t address = (static_cast<std::uint32_t>(octets[0]) << 24) |
                                          (static_cast<std::uint32_t>(octets[1]) << 16) |
                                          (static_cast<std::uint32_t>(octets[2]) << 8) | octets[3];
            out = VSNMPVariable(VSNMPVariableType::IpAddress, address);
        } else {
            out = VSNMPVariable(VSNMPVariableType::Empty);
        }
        break;
    case ASN_COUNTER:
        out = VSNMPVariable(VSNMPVariableType::Counter32, Low32(node.val.integer));
        break;
    case ASN_GAUGE:
        out = VSNMPVariable(VSNMPVariableType::Gauge32, Low32(node.val.integer));
        break;
    case ASN_TIMETICKS:
        out = VSNMPVariable(VSNMPVariableType::TimeTicks, Low32(node.val.integer));
        break;
    case ASN_COUNTER64:
        if (node.val.counter64 != nullptr) {
            // Each half sits in a long of its own here; only its low 32 bits are the value's.
            const std::uint64_t high = node.val.counter64->high & 0xFFFFFFFFu;
            const std::uint64_t low = node.val.counter64->low & 0xFFFFFFFFu;
            out = VSNMPVariable(VSNMPVariableType::Counter64, (high << 32) | low);
        } else {
            out = VSNMPVariable(VSNMPVariableType::Empty);
        }
        break;
    case SNMP_NOSUCHOBJECT:
        out = VSNMPVariable(VSNMPVariableType::NoSuchObject);
        break;
    case SNMP_NOSUCHINSTANCE:
        out = VSNMPVariable(VSNMPVariableType::NoSuchInstance);
        break;
    case SNMP_ENDOFMIBVIEW:
        out = VSNMPVariable(VSNMPVariableType::EndOfMibView);
        break;
    default:
        out = VSNMPVariable(VSNMPVariableType::Empty);
        break;
    }
}

void ReadNode(const variable_list* node, VSNMPVarBind& out)
{
    if (node == nullptr) {
        out.name = VSNMPOID();
        out.value = VSNMPVariable();
        return;
    }
    out.name = FromNetSNMPOids(node->name, node->name_length);
    ReadValue(*node, out.value);
}

// Builds one library node for a binding into a chain of its own; null when the library (or
// the stack, for empty identifiers) refuses it.
variable_list* BuildNode(const VSNMPOID& name, const VSNMPVariable& value)
{
    // An empty name, or an empty identifier as value, cannot be encoded as the agent expects.
    if (name.empty()) {
        return nullptr;
    }
    const NetSNMPOids libraryName(name.data(), name.size());

    // The value's bytes in the form the library copies from.
    const void* bytes = nullptr;
    std::size_t length = 0;
    struct counter64 counter = {};
    std::uint8_t address[4];
    VSNMPOID identifier;
    std::vector<oid> identifierUnits;
    switch (value.type()) {
    case VSNMPVariableType::Counter64: {
        const auto number = static_cast<std::uint64_t>(value.asInt64());
        counter.high = static_cast<u_long>(number >> 32);
        counter.low = static_cast<u_long>(number & 0xFFFFFFFFu);
        bytes = &counter;
        length = sizeof counter;
        break;
    }
    case VSNMPVariableType::ObjectIdentifier:
        identifier = value.asOID();
        if (identifier.empty()) {
            return nullptr;
        }
        identifierUnits.assign(identifier.data(), identifier.data() + identifier.size());
        bytes = identifierUnits.data();
        length = identifierUnits.size() * sizeof(oid);
        break;
    case VSNMPVariableType::IpAddress: {
        const std::uint32_t number = value.asUInt32();
        address[0] = static_cast<std::uint8_t>(number >> 24);
        address[1] = static_cast<std::uint8_t>(number >> 16);
        address[2] = static_cast<std::uint8_t>(number >> 8);
        address[3] = static_cast<std::uint8_t>(number);
        bytes = address;
        length = sizeof address;
        break;
    }
    default: {
        // 32-bit numbers as 4 bytes in host order (read by the library as an int), the octets
        // of strings, nothing for NULL and the exceptions.
        const VSNMPBytes view = value.bytes();
        if (view.data == nullptr && view.length != 0) {
            return nullptr;
        }
        bytes = view.length != 0 ? view.data : nullptr;
        length = view.length;
        break;
    }
    }

    variable_list* chain = nullptr;
    VScopedLock lock(VSNMPGlobalLock);
    InitNetSNMP();
    if (snmp_varlist_add_variable(&chain, libraryName.data(), libraryName.count(), ToASNType(value.type()),
                                  bytes, length) == nullptr) {
        if (chain != nullptr) {
            snmp_free_varbind(chain);
        }
        return nullptr;
    }
    return chain;
}

variable_list* CloneChain(const variable_list* first, const variable_list* last)
{
    // Clones the nodes from first up to, not including, last.
    variable_list* chain = nullptr;
    variable_list** tail = &chain;
    for (variable_list* node = const_cast<variable_list*>(first); node != last && node != nullptr;
         node = node->next_variable) {
        variable_list* copy = nullptr;
        {
            VScopedLock lock(VSNMPGlobalLock);
            InitNetSNMP();
            // The library clones a node with everything after it; cut the list behind the node
            // for the clone and mend it right after.
            variable_list* const next = node->next_variable;
            node->next_variable = nullptr;
            copy = snmp_clone_varbind(node);
            node->next_variable = next;
        }
        if (copy == nullptr) {
            if (chain != nullptr) {
                VScopedLock lock(VSNMPGlobalLock);
                snmp_free_varbind(chain);
            }
            return nullptr;
        }
        *tail = copy;
        tail = &copy->next_variable;
    }
    return chain;
}

} // namespace

// ---- iterator ----

VSNMPVarBind& VSNMPVarBindList::iterator::operator*()
{
    if (!cached_) {
        ReadNode(node_, cache_);
        cached_ = true;
    }
    return cache_;
}

VSNMPVarBindList::iterator& VSNMPVarBindList::iterator::operator++() noexcept
{
    if (node_ != nullptr) {
        node_ = node_->next_variable;
    }
    cached_ = false;
    return *this;
}

VSNMPVarBindList::iterator VSNMPVarBindList::iterator::operator++(int) noexcept
{
    iterator old(*this);
    ++*this;
    return old;
}

// ---- list ----

VSNMPVarBindList::VSNMPVarBindList() noexcept : own_(nullptr), borrowed_(nullptr), owned_(true) {}

VSNMPVarBindList::VSNMPVarBindList(const VSNMPVarBindList& other) : VSNMPVarBindList()
{
    *this = other;
}

VSNMPVarBindList& VSNMPVarBindList::operator=(const VSNMPVarBindList& other)
{
    if (this == &other) {
        return *this;
    }
    variable_list* clone = nullptr;
    if (variable_list* source = other.head(); source != nullptr) {
        VScopedLock lock(VSNMPGlobalLock);
        InitNetSNMP();
        clone = snmp_clone_varbind(source);
        if (clone == nullptr) {
            throw std::bad_alloc();
        }
    }
    freeOwn();
    owned_ = true;
    borrowed_ = nullptr;
    own_ = clone;
    return *this;
}

VSNMPVarBindList::~VSNMPVarBindList()
{
    freeOwn();
}

void VSNMPVarBindList::attach(variable_list** head) noexcept
{
    freeOwn();
    if (head == nullptr) {
        owned_ = true;
        borrowed_ = nullptr;
        return;
    }
    owned_ = false;
    borrowed_ = head;
}

void VSNMPVarBindList::reset() noexcept
{
    freeOwn();
    owned_ = true;
    borrowed_ = nullptr;
}

variable_list* VSNMPVarBindList::head() const noexcept
{
    return owned_ ? own_ : *borrowed_;
}

bool VSNMPVarBindList::empty() const noexcept
{
    return head() == nullptr;
}

VSNMPVarBindList::iterator VSNMPVarBindList::begin() const noexcept
{
    return iterator(head());
}

bool VSNMPVarBindList::add(const VSNMPOID& name, const VSNMPVariable& value)
{
    variable_list* node = BuildNode(name, value);
    if (node == nullptr) {
        return false;
    }
    splice(node);
    return true;
}

bool VSNMPVarBindList::add(const VSNMPVarBind& binding)
{
    return add(binding.name, binding.value);
}

bool VSNMPVarBindList::add(iterator first, iterator last)
{
    if (first.node() == last.node()) {
        return true;
    }
    variable_list* chain = CloneChain(first.node(), last.node());
    if (chain == nullptr) {
        return false;
    }
    splice(chain);
    return true;
}

bool VSNMPVarBindList::append(const VSNMPVarBindList& other)
{
    return add(other.begin(), other.end());
}

void VSNMPVarBindList::toMap(VSNMPVarBindMap& out) const
{
    VSNMPVarBindMap map;
    for (iterator it = begin(); it != end(); ++it) {
        // emplace keeps the value already present for a repeated identifier.
        map.emplace(it->name, VSNMPVariable(it->value));
    }
    out.swap(map);
}

void VSNMPVarBindList::freeOwn() noexcept
{
    if (owned_ && own_ != nullptr) {
        VScopedLock lock(VSNMPGlobalLock);
        snmp_free_varbind(own_);
    }
    own_ = nullptr;
}

void VSNMPVarBindList::splice(variable_list* chain) noexcept
{
    variable_list** tail = headField();
    while (*tail != nullptr) {
        tail = &(*tail)->next_variable;
    }
    *tail = chain;
}

} // namespace VeltrixFramework::SNMPSDK2
