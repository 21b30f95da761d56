#pragma once
// The value half of a variable binding: a tagged value that holds any SNMP value the stack
// exchanges, the three exception markers of SNMPv2c/v3 responses, or NULL.
//
// String values (OCTET STRING, BIT STRING) may borrow their bytes: setOctetString and
// setBitString, and the iterators over a received PDU, refer to bytes owned by someone else,
// valid only while that owner lives. Every copy owns its bytes, so copying a borrowed value
// is the way to keep it.

#include <cstdint>

#include "Cmn/Common/VString.h"
#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPVariableType.h"

namespace VeltrixFramework::SNMPSDK2 {

// A view of a value's bytes.
struct VSNMPBytes {
    const std::uint8_t* data;
    std::uint32_t length;
};

class VSNMPVariable {
public:
    // NULL.
    VSNMPVariable() noexcept;
    // A variable of that tag: the tag-only forms (Empty, Null and the three exceptions); for a
    // numeric tag the value 0, for a byte tag no bytes.
    explicit VSNMPVariable(VSNMPVariableType type) noexcept;
    // INTEGER.
    explicit VSNMPVariable(std::int32_t integer) noexcept;
    // A numeric value of the tag: Gauge32, Counter32, Counter64, IpAddress (first octet in the
    // most significant byte), TimeTicks, or Integer (the low 32 bits, read signed). For every
    // other tag the value is ignored, as by the tag-only form.
    VSNMPVariable(VSNMPVariableType type, std::uint64_t value) noexcept;
    // OBJECT IDENTIFIER holding an owned copy of the sub-identifiers.
    explicit VSNMPVariable(const VSNMPOID& identifier);
    VSNMPVariable(const VSNMPVariable& other);
    // Takes over owned bytes; borrowed bytes are copied, so the result always owns its bytes.
    VSNMPVariable(VSNMPVariable&& other);
    ~VSNMPVariable();

    VSNMPVariable& operator=(const VSNMPVariable& other);
    VSNMPVariable& operator=(VSNMPVariable&& other);

    // Frees owned bytes, then refers to the caller's bytes without owning them.
    void setOctetString(const std::uint8_t* bytes, std::uint32_t length) noexcept;
    void setBitString(const std::uint8_t* bytes, std::uint32_t length) noexcept;

    VSNMPVariableType type() const noexcept { return type_; }
    // noSuchObject, noSuchInstance or endOfMibView.
    bool isException() const noexcept;
    // Any tag above the exceptions.
    bool hasValue() const noexcept;
    // True when the bytes of a string or identifier value belong to this variable.
    bool ownsBytes() const noexcept { return owned_; }

    // The low 32 bits of a numeric value (Counter64: its low half); 0 for other tags.
    std::uint32_t asUInt32() const noexcept;
    // INTEGER sign-extended, the other 32-bit numbers zero-extended, Counter64 whole; 0 for
    // other tags.
    std::int64_t asInt64() const noexcept;
    // The 32-bit numbers: their 4 bytes as held in memory (host order); Counter64: its 8 bytes;
    // strings and identifiers: their bytes; anything else: null and 0.
    VSNMPBytes bytes() const noexcept;
    // The identifier of an OBJECT IDENTIFIER value; empty for other tags.
    VSNMPOID asOID() const;
    // OCTET STRING and BIT STRING decoded as strict UTF-8, ending at the first zero character;
    // illegal UTF-8 and every other tag give the empty text.
    Common::VString toString() const;

private:
    bool hasBytes() const noexcept;
    void freeBytes() noexcept;
    void copyFrom(const VSNMPVariable& other);
    void setBorrowed(VSNMPVariableType type, const std::uint8_t* bytes, std::uint32_t length) noexcept;

    VSNMPVariableType type_;
    union {
        std::uint64_t number;
        std::uint8_t* bytes;
    } value_;
    std::uint32_t length_;
    bool owned_;
};

// The display text of a textual answer: only OCTET STRING and BIT STRING give text. No bytes,
// or only 0xFF bytes, give the empty text; text that does not begin with a legal UTF-8
// character is read from its third byte on (devices that put two bytes before their text); the
// result is trimmed of blanks, tabs and double quotes.
Common::VString SNMPValueToText(const VSNMPVariable& variable);

} // namespace VeltrixFramework::SNMPSDK2
