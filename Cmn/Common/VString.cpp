#include "Cmn/Common/VString.h"

#include <cstring>
#include <limits>

#include "Cmn/Common/CodePage1252.h"
#include "Cmn/Common/MemAlloc.h"
#include "Cmn/Common/StringBuffer.h"
#include "Cmn/Common/UtfConversion.h"

namespace VeltrixFramework::Common {

namespace {

constexpr std::size_t kMaxUnits = std::numeric_limits<std::size_t>::max() / sizeof(char16_t);

char16_t* NewUnits(std::size_t units) noexcept
{
    return Inner::NewUnits<char16_t>(units);
}

bool InSet(const char16_t* set, char16_t unit) noexcept
{
    if (set == nullptr) {
        return false;
    }
    for (; *set != 0; ++set) {
        if (*set == unit) {
            return true;
        }
    }
    return false;
}

} // namespace

VString::VString() noexcept : data_(&emptyUnit_), capacity_(0), emptyUnit_(0) {}

VString::VString(const char16_t* text) : data_(&emptyUnit_), capacity_(0), emptyUnit_(0)
{
    assign(text);
}

VString::VString(const VString& other) : data_(&emptyUnit_), capacity_(0), emptyUnit_(0)
{
    assign(other.data_);
}

VString::VString(VString&& other) noexcept : data_(&emptyUnit_), capacity_(0), emptyUnit_(0)
{
    takeFrom(other);
}

VString::~VString()
{
    clear();
}

VString& VString::operator=(const VString& other)
{
    if (this != &other) {
        assign(other.data_);
    }
    return *this;
}

VString& VString::operator=(VString&& other) noexcept
{
    if (this != &other) {
        takeFrom(other);
    }
    return *this;
}

VString& VString::operator=(const char16_t* text)
{
    assign(text);
    return *this;
}

void VString::setEmpty() noexcept
{
    emptyUnit_ = 0;
    data_ = &emptyUnit_;
    capacity_ = 0;
}

void VString::takeFrom(VString& other) noexcept
{
    if (other.ownsBuffer()) {
        adopt(other.data_, other.capacity_);
        other.setEmpty();
    } else {
        clear();
    }
}

void VString::clear() noexcept
{
    if (ownsBuffer()) {
        MemFree(data_);
    }
    setEmpty();
}

std::size_t VString::length() const noexcept
{
    return WideLength(data_);
}

bool VString::assign(const char16_t* text)
{
    if (IsNullOrEmpty(text)) {
        clear();
        return true;
    }
    return assign(text, WideLength(text));
}

bool VString::assign(const VString& other)
{
    if (this == &other) {
        return true;
    }
    return assign(other.data_);
}

bool VString::assign(const char16_t* source, std::size_t count)
{
    if (source == nullptr) {
        return false;
    }
    if (count == 0) {
        clear();
        return true;
    }
    if (count >= kMaxUnits) {
        clear();
        return false;
    }
    const std::size_t needed = count + 1;
    if (needed == capacity_ && ownsBuffer()) {
        // The buffer is already the right size; the source may lie inside it.
        std::memmove(data_, source, count * sizeof(char16_t));
        data_[count] = 0;
        return true;
    }
    // Copied before the old buffer goes: the source may be part of it.
    char16_t* buffer = Inner::CopyIntoNew<char16_t>(source, count, needed, 0);
    if (buffer == nullptr) {
        clear();
        return false;
    }
    adopt(buffer, needed);
    return true;
}

VString& VString::append(const char16_t* text)
{
    if (IsNullOrEmpty(text)) {
        return *this;
    }
    const std::size_t added = WideLength(text);
    const std::size_t current = length();
    if (added >= kMaxUnits - current - 1) {
        return *this;
    }
    // A text inside this string's buffer moves with it when the buffer grows.
    const bool inside = ownsBuffer() && text >= data_ && text < data_ + capacity_;
    const std::size_t offset = inside ? static_cast<std::size_t>(text - data_) : 0;
    if (!reserve(current + added + 1, 0)) {
        return *this;
    }
    if (inside) {
        text = data_ + offset;
    }
    std::memmove(data_ + current, text, added * sizeof(char16_t));
    data_[current + added] = 0;
    return *this;
}

VString& VString::append(const VString& other)
{
    return append(other.data_);
}

bool VString::reserve(std::size_t capacity, char16_t fill)
{
    if (capacity_ >= capacity) {
        return true;
    }
    char16_t* buffer = Inner::CopyIntoNew(data_, capacity_, capacity, fill);
    if (buffer == nullptr) {
        return false;
    }
    adopt(buffer, capacity);
    return true;
}

bool VString::allocate(std::size_t capacity)
{
    if (capacity != capacity_) {
        clear();
        if (capacity == 0) {
            return false;
        }
        char16_t* buffer = NewUnits(capacity);
        if (buffer == nullptr) {
            return false;
        }
        // Not part of the content, but a fresh buffer then never reads as stray text.
        buffer[0] = 0;
        adopt(buffer, capacity);
    }
    return capacity_ != 0;
}

int VString::compare(const VString& other, int ignoreCase) const noexcept
{
    const bool thisEmpty = isEmpty();
    const bool otherEmpty = other.isEmpty();
    if (thisEmpty && otherEmpty) {
        return 0;
    }
    if (thisEmpty) {
        return -1;
    }
    if (otherEmpty) {
        return 1;
    }
    if (ignoreCase == 1) {
        return WideCompareNoCase(data_, other.data_);
    }
    const char16_t* a = data_;
    const char16_t* b = other.data_;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    if (*a == *b) {
        return 0;
    }
    return *a < *b ? -1 : 1;
}

bool VString::equals(const VString& other) const noexcept
{
    return compare(other, 0) == 0;
}

bool VString::equals(const char16_t* text) const noexcept
{
    const bool thisEmpty = isEmpty();
    const bool otherEmpty = IsNullOrEmpty(text);
    if (thisEmpty || otherEmpty) {
        return thisEmpty && otherEmpty;
    }
    const char16_t* a = data_;
    while (*a != 0 && *a == *text) {
        ++a;
        ++text;
    }
    return *a == *text;
}

VString VString::substr(std::size_t position, std::size_t count) const
{
    VString result;
    if (position > capacity_) {
        return result;
    }
    const std::size_t available = capacity_ - position;
    if (count > available) {
        count = available;
    }
    result.assign(data_ + position, count);
    return result;
}

std::size_t VString::findFirstNotOf(const char16_t* set, std::size_t position) const noexcept
{
    const std::size_t len = length();
    if (len == 0 || position > len) {
        return npos;
    }
    for (std::size_t i = position; i < len; ++i) {
        if (!InSet(set, data_[i])) {
            return i;
        }
    }
    return npos;
}

std::size_t VString::findLastNotOf(const char16_t* set, std::size_t position) const noexcept
{
    const std::size_t len = length();
    if (len == 0 || position > len) {
        return npos;
    }
    for (std::size_t i = len; i > position; --i) {
        if (!InSet(set, data_[i - 1])) {
            return i - 1;
        }
    }
    return npos;
}

bool VString::containsListItem(const char16_t* item) const noexcept
{
    if (isEmpty() || IsNullOrEmpty(item)) {
        return false;
    }
    const std::size_t itemLength = WideLength(item);
    const char16_t* element = data_;
    for (;;) {
        const char16_t* comma = element;
        while (*comma != 0 && *comma != u',') {
            ++comma;
        }
        if (*comma == 0) {
            // The last element runs to the end of the text.
            return WideCompareNoCase(element, item) == 0;
        }
        if (static_cast<std::size_t>(comma - element) == itemLength &&
            WideCompareNoCase(element, item, itemLength) == 0) {
            return true;
        }
        element = comma + 1;
    }
}

bool VString::assignFromUtf8(const char* bytes, std::size_t count)
{
    if (bytes == nullptr && count != 0) {
        clear();
        return false;
    }
    if (count == 0) {
        clear();
        return true;
    }
    // The UTF-16 form of a UTF-8 text never has more units than the text has bytes.
    char16_t* buffer = count < kMaxUnits ? NewUnits(count + 1) : nullptr;
    if (buffer == nullptr) {
        clear();
        return false;
    }
    std::memset(buffer, 0, (count + 1) * sizeof(char16_t));
    const auto* source = reinterpret_cast<const std::uint8_t*>(bytes);
    char16_t* target = buffer;
    const ConversionResult result =
        Utf8ToUtf16(&source, source + count, &target, buffer + count, ConversionFlags::Strict);
    clear();
    if (result != ConversionResult::OK || buffer[0] == 0) {
        MemFree(buffer);
        return result == ConversionResult::OK;
    }
    adopt(buffer, count + 1);
    return true;
}

bool VString::assignFromUtf8(const char* text)
{
    if (text == nullptr) {
        clear();
        return false;
    }
    return assignFromUtf8(text, std::strlen(text));
}

bool VString::assignFromMultiByte(const char* bytes, std::size_t count)
{
    if (bytes == nullptr || count == 0 || count == npos) {
        return false;
    }
    // The code page has one byte per character; the text ends at the first 0 byte.
    const void* terminator = std::memchr(bytes, 0, count);
    const std::size_t size =
        terminator != nullptr ? static_cast<std::size_t>(static_cast<const char*>(terminator) - bytes) : count;
    if (size >= kMaxUnits || !reserve(size + 1, 0)) {
        return false;
    }
    if (size == 0) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        data_[i] = CodePageToWide(static_cast<unsigned char>(bytes[i]));
    }
    data_[size] = 0;
    return true;
}

bool VString::assignFromMultiByte(const char* text)
{
    if (text == nullptr) {
        return false;
    }
    return assignFromMultiByte(text, std::strlen(text) + 1);
}

} // namespace VeltrixFramework::Common
