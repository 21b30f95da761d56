#include "Cmn/SNMPSDK2/VSNMPVariable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "Cmn/Common/DeviceIdField.h"
#include "Cmn/Common/UtfConversion.h"

namespace VeltrixFramework::SNMPSDK2 {

namespace {

bool IsByteType(VSNMPVariableType type) noexcept
{
    return type == VSNMPVariableType::OctetString || type == VSNMPVariableType::BitString ||
           type == VSNMPVariableType::ObjectIdentifier;
}

bool IsNumericType(VSNMPVariableType type) noexcept
{
    switch (type) {
    case VSNMPVariableType::Integer:
    case VSNMPVariableType::Gauge32:
    case VSNMPVariableType::Counter32:
    case VSNMPVariableType::Counter64:
    case VSNMPVariableType::IpAddress:
    case VSNMPVariableType::TimeTicks:
        return true;
    default:
        return false;
    }
}

Common::VString DecodeUtf8(const std::uint8_t* bytes, std::uint32_t length)
{
    Common::VString text;
    if (bytes != nullptr && length != 0) {
        // Illegal input leaves the text empty; a zero byte ends the text there.
        text.assignFromUtf8(reinterpret_cast<const char*>(bytes), length);
    }
    return text;
}

} // namespace

VSNMPVariable::VSNMPVariable() noexcept : VSNMPVariable(VSNMPVariableType::Null) {}

VSNMPVariable::VSNMPVariable(VSNMPVariableType type) noexcept : type_(type), length_(0), owned_(true)
{
    if (IsByteType(type)) {
        value_.bytes = nullptr;
    } else {
        value_.number = 0;
    }
}

VSNMPVariable::VSNMPVariable(std::int32_t integer) noexcept
    : VSNMPVariable(VSNMPVariableType::Integer, static_cast<std::uint32_t>(integer))
{
}

VSNMPVariable::VSNMPVariable(VSNMPVariableType type, std::uint64_t value) noexcept
    : VSNMPVariable(type)
{
    if (type == VSNMPVariableType::Counter64) {
        value_.number = value;
    } else if (IsNumericType(type)) {
        value_.number = static_cast<std::uint32_t>(value);
    }
}

VSNMPVariable::VSNMPVariable(const VSNMPOID& identifier)
    : type_(VSNMPVariableType::ObjectIdentifier), length_(0), owned_(true)
{
    value_.bytes = nullptr;
    const std::uint32_t length = identifier.size() * 4;
    if (length != 0) {
        value_.bytes = new std::uint8_t[length];
        std::memcpy(value_.bytes, identifier.data(), length);
        length_ = length;
    }
}

VSNMPVariable::VSNMPVariable(const VSNMPVariable& other) : type_(VSNMPVariableType::Null), length_(0), owned_(true)
{
    value_.number = 0;
    copyFrom(other);
}

VSNMPVariable::VSNMPVariable(VSNMPVariable&& other) : type_(VSNMPVariableType::Null), length_(0), owned_(true)
{
    value_.number = 0;
    *this = std::move(other);
}

VSNMPVariable::~VSNMPVariable()
{
    freeBytes();
    type_ = VSNMPVariableType::Null;
    value_.number = 0;
    length_ = 0;
    owned_ = true;
}

VSNMPVariable& VSNMPVariable::operator=(const VSNMPVariable& other)
{
    if (this != &other) {
        // Built aside first, so a failed copy leaves this variable as it was.
        VSNMPVariable copy(other);
        std::swap(type_, copy.type_);
        std::swap(value_, copy.value_);
        std::swap(length_, copy.length_);
        std::swap(owned_, copy.owned_);
    }
    return *this;
}

VSNMPVariable& VSNMPVariable::operator=(VSNMPVariable&& other)
{
    if (this == &other) {
        return *this;
    }
    if (other.hasBytes() && !other.owned_) {
        return *this = static_cast<const VSNMPVariable&>(other);
    }
    freeBytes();
    type_ = other.type_;
    value_ = other.value_;
    length_ = other.length_;
    owned_ = true;
    other.type_ = VSNMPVariableType::Null;
    other.value_.number = 0;
    other.length_ = 0;
    other.owned_ = true;
    return *this;
}

void VSNMPVariable::setOctetString(const std::uint8_t* bytes, std::uint32_t length) noexcept
{
    setBorrowed(VSNMPVariableType::OctetString, bytes, length);
}

void VSNMPVariable::setBitString(const std::uint8_t* bytes, std::uint32_t length) noexcept
{
    setBorrowed(VSNMPVariableType::BitString, bytes, length);
}

void VSNMPVariable::setBorrowed(VSNMPVariableType type, const std::uint8_t* bytes, std::uint32_t length) noexcept
{
    freeBytes();
    type_ = type;
    value_.bytes = const_cast<std::uint8_t*>(bytes);
    length_ = bytes != nullptr ? length : 0;
    owned_ = false;
}

bool VSNMPVariable::isException() const noexcept
{
    return type_ == VSNMPVariableType::NoSuchObject || type_ == VSNMPVariableType::NoSuchInstance ||
           type_ == VSNMPVariableType::EndOfMibView;
}

bool VSNMPVariable::hasValue() const noexcept
{
    return static_cast<std::uint32_t>(type_) > static_cast<std::uint32_t>(VSNMPVariableType::EndOfMibView);
}

std::uint32_t VSNMPVariable::asUInt32() const noexcept
{
    return IsNumericType(type_) ? static_cast<std::uint32_t>(value_.number) : 0;
}

std::int64_t VSNMPVariable::asInt64() const noexcept
{
    switch (type_) {
    case VSNMPVariableType::Integer:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value_.number));
    case VSNMPVariableType::Gauge32:
    case VSNMPVariableType::Counter32:
    case VSNMPVariableType::IpAddress:
    case VSNMPVariableType::TimeTicks:
        return static_cast<std::uint32_t>(value_.number);
    case VSNMPVariableType::Counter64:
        return static_cast<std::int64_t>(value_.number);
    default:
        return 0;
    }
}

VSNMPBytes VSNMPVariable::bytes() const noexcept
{
    const auto* number = reinterpret_cast<const std::uint8_t*>(&value_.number);
    switch (type_) {
    case VSNMPVariableType::Counter64:
        return {number, 8};
    case VSNMPVariableType::Integer:
    case VSNMPVariableType::Gauge32:
    case VSNMPVariableType::Counter32:
    case VSNMPVariableType::IpAddress:
    case VSNMPVariableType::TimeTicks:
        // The 32-bit value is the low half of the 64-bit field.
        return {std::endian::native == std::endian::little ? number : number + 4, 4};
    case VSNMPVariableType::OctetString:
    case VSNMPVariableType::BitString:
    case VSNMPVariableType::ObjectIdentifier:
        return {value_.bytes, length_};
    default:
        return {nullptr, 0};
    }
}

VSNMPOID VSNMPVariable::asOID() const
{
    VSNMPOID identifier;
    if (type_ != VSNMPVariableType::ObjectIdentifier || value_.bytes == nullptr) {
        return identifier;
    }
    const std::uint32_t count = length_ / 4;
    if (count <= VSNMPOID::kInlineCapacity) {
        std::uint32_t units[VSNMPOID::kInlineCapacity];
        std::memcpy(units, value_.bytes, count * 4);
        identifier.assign(units, count);
    } else {
        auto* units = new std::uint32_t[count];
        std::memcpy(units, value_.bytes, static_cast<std::size_t>(count) * 4);
        identifier.assign(units, count);
        delete[] units;
    }
    return identifier;
}

Common::VString VSNMPVariable::toString() const
{
    if (type_ != VSNMPVariableType::OctetString && type_ != VSNMPVariableType::BitString) {
        return Common::VString();
    }
    return DecodeUtf8(value_.bytes, length_);
}

bool VSNMPVariable::hasBytes() const noexcept
{
    return IsByteType(type_) && value_.bytes != nullptr;
}

void VSNMPVariable::freeBytes() noexcept
{
    if (hasBytes() && owned_) {
        delete[] value_.bytes;
    }
    if (IsByteType(type_)) {
        value_.bytes = nullptr;
        length_ = 0;
    }
    owned_ = true;
}

void VSNMPVariable::copyFrom(const VSNMPVariable& other)
{
    type_ = other.type_;
    owned_ = true;
    if (IsByteType(other.type_)) {
        value_.bytes = nullptr;
        length_ = 0;
        if (other.value_.bytes != nullptr && other.length_ != 0) {
            value_.bytes = new std::uint8_t[other.length_];
            std::memcpy(value_.bytes, other.value_.bytes, other.length_);
            length_ = other.length_;
        }
    } else {
        value_ = other.value_;
        length_ = other.length_;
    }
}

Common::VString SNMPValueToText(const VSNMPVariable& variable)
{
    if (variable.type() != VSNMPVariableType::OctetString && variable.type() != VSNMPVariableType::BitString) {
        return Common::VString();
    }
    const VSNMPBytes value = variable.bytes();
    if (value.data == nullptr || value.length == 0 ||
        std::all_of(value.data, value.data + value.length, [](std::uint8_t byte) { return byte == 0xFF; })) {
        return Common::VString();
    }

    Common::VString text;
    if (value.length == 1 || Common::IsLegalUtf8Sequence(value.data, value.data + value.length)) {
        text = variable.toString();
    } else {
        // Some devices put two bytes of their own before the text.
        text = DecodeUtf8(value.data + 2, value.length - 2);
    }
    Common::TrimBlanksAndQuotes(text);
    return text;
}

} // namespace VeltrixFramework::SNMPSDK2
