#include "Cmn/Common/VNarrowString.h"

#include <cstring>
#include <limits>

#include "Cmn/Common/CodePage1252.h"
#include "Cmn/Common/MemAlloc.h"
#include "Cmn/Common/StringBuffer.h"
#include "Cmn/Common/UtfConversion.h"
#include "Cmn/Common/WideText.h"

namespace VeltrixFramework::Common {

namespace {

char* NewBytes(std::size_t bytes) noexcept
{
    return Inner::NewUnits<char>(bytes);
}

} // namespace

VNarrowString::VNarrowString() noexcept : data_(nullptr), capacity_(0)
{
    data_ = emptyForm();
}

VNarrowString::VNarrowString(const VNarrowString& other) : data_(nullptr), capacity_(0)
{
    data_ = emptyForm();
    assign(other.data_);
}

VNarrowString::VNarrowString(VNarrowString&& other) noexcept : data_(nullptr), capacity_(0)
{
    data_ = emptyForm();
    takeFrom(other);
}

VNarrowString::~VNarrowString()
{
    clear();
}

VNarrowString& VNarrowString::operator=(const VNarrowString& other)
{
    if (this != &other) {
        assign(other.data_);
    }
    return *this;
}

VNarrowString& VNarrowString::operator=(VNarrowString&& other) noexcept
{
    if (this != &other) {
        takeFrom(other);
    }
    return *this;
}

void VNarrowString::setEmpty() noexcept
{
    capacity_ = 0;
    data_ = emptyForm();
}

void VNarrowString::takeFrom(VNarrowString& other) noexcept
{
    if (other.ownsBuffer()) {
        adopt(other.data_, other.capacity_);
        other.setEmpty();
    } else {
        clear();
    }
}

void VNarrowString::clear() noexcept
{
    if (ownsBuffer()) {
        MemFree(data_);
    }
    setEmpty();
}

std::size_t VNarrowString::length() const noexcept
{
    return std::strlen(data_);
}

bool VNarrowString::replaceWith(const char* source, std::size_t count, std::size_t capacity)
{
    if (capacity == capacity_ && ownsBuffer()) {
        // The buffer is already the right size; the source may lie inside it.
        std::memmove(data_, source, count);
        std::memset(data_ + count, 0, capacity - count);
        return true;
    }
    char* buffer = Inner::CopyIntoNew<char>(source, count, capacity, 0);
    if (buffer == nullptr) {
        return false;
    }
    adopt(buffer, capacity);
    return true;
}

bool VNarrowString::assign(const char* text)
{
    if (text == nullptr || text[0] == 0) {
        clear();
        return true;
    }
    return assign(text, std::strlen(text));
}

bool VNarrowString::assign(const char* source, std::size_t count)
{
    if (source == nullptr) {
        return false;
    }
    if (count == 0) {
        clear();
        return true;
    }
    if (count == std::numeric_limits<std::size_t>::max() || !replaceWith(source, count, count + 1)) {
        clear();
        return false;
    }
    return true;
}

bool VNarrowString::reserve(std::size_t capacity, char fill)
{
    if (capacity_ >= capacity) {
        return true;
    }
    char* buffer = Inner::CopyIntoNew(data_, capacity_, capacity, fill);
    if (buffer == nullptr) {
        return false;
    }
    adopt(buffer, capacity);
    return true;
}

bool VNarrowString::resize(std::size_t capacity, char fill)
{
    if (capacity == capacity_) {
        return true;
    }
    if (capacity == 0) {
        clear();
        return true;
    }
    const std::size_t kept = capacity < capacity_ ? capacity : capacity_;
    char* buffer = Inner::CopyIntoNew(data_, kept, capacity, fill);
    if (buffer == nullptr) {
        return false;
    }
    if (capacity < capacity_) {
        buffer[capacity - 1] = 0; // a shortened text stays terminated
    }
    adopt(buffer, capacity);
    return true;
}

bool VNarrowString::assignFromWide(const char16_t* text, std::size_t count)
{
    if (text == nullptr || count == 0) {
        return false;
    }
    std::size_t size = 0;
    if (!CodePageEncodedSize(text, count, &size)) {
        return false;
    }
    if (size == std::numeric_limits<std::size_t>::max() || !reserve(size + 1, 0)) {
        return false;
    }
    if (size == 0) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char byte = 0;
        WideToCodePage(text[i], &byte);
        data_[i] = static_cast<char>(byte);
    }
    data_[size] = 0;
    return true;
}

bool VNarrowString::assignFromWide(const char16_t* text)
{
    if (text == nullptr) {
        return false;
    }
    return assignFromWide(text, WideLength(text));
}

bool VNarrowString::assignUtf8(const char16_t* text, std::size_t count)
{
    if (text == nullptr) {
        clear();
        return false;
    }
    if (count == 0) {
        clear();
        return true;
    }
    // One UTF-16 unit never takes more than 3 bytes (a pair of units takes 4).
    if (count > (std::numeric_limits<std::size_t>::max() - 2) / 3) {
        clear();
        return false;
    }
    const std::size_t capacity = 3 * count + 2;
    char* buffer = NewBytes(capacity);
    if (buffer == nullptr) {
        clear();
        return false;
    }
    std::memset(buffer, 0, capacity);
    const char16_t* source = text;
    auto* target = reinterpret_cast<std::uint8_t*>(buffer);
    const ConversionResult result =
        Utf16ToUtf8(&source, text + count, &target, target + capacity - 1, ConversionFlags::Strict);
    clear();
    if (result != ConversionResult::OK || buffer[0] == 0) {
        MemFree(buffer);
        return result == ConversionResult::OK;
    }
    adopt(buffer, capacity);
    return true;
}

bool VNarrowString::assignUtf8(const char16_t* text)
{
    if (text == nullptr) {
        clear();
        return false;
    }
    return assignUtf8(text, WideLength(text));
}

} // namespace VeltrixFramework::Common
