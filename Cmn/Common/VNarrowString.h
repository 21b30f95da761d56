#pragma once
// The framework's narrow string: bytes (UTF-8 or the host code page) in a buffer of exactly
// the capacity asked for. The empty string owns no buffer and reads as a terminated empty text.

#include <cstddef>

namespace VeltrixFramework::Common {

class VNarrowString {
public:
    VNarrowString() noexcept;
    VNarrowString(const VNarrowString& other);
    VNarrowString(VNarrowString&& other) noexcept;
    ~VNarrowString();

    VNarrowString& operator=(const VNarrowString& other);
    VNarrowString& operator=(VNarrowString&& other) noexcept;

    // Gives back the buffer; the string is then empty.
    void clear() noexcept;

    // Replaces the text with a copy of a 0-terminated text (null or empty: empty string), or
    // of count bytes plus a terminator. False when memory runs out, the string then empty;
    // null data with a count: false, unchanged. The source may lie inside this string.
    bool assign(const char* text);
    bool assign(const char* data, std::size_t count);

    // Grows the buffer to exactly capacity bytes, keeping the old bytes and setting the new
    // ones to fill. True without change when the capacity suffices; never shrinks.
    bool reserve(std::size_t capacity, char fill = 0);

    // Makes the buffer exactly capacity bytes, keeping the first min(old, new) bytes; new
    // bytes are fill, and when shrinking the last byte becomes 0. Capacity 0 empties the
    // string. False when memory runs out, the string unchanged.
    bool resize(std::size_t capacity, char fill = 0);

    // Replaces the text with the host code page form of count units of text (stopping at a 0
    // unit). False for null text, a count of 0, a unit the code page lacks, or an empty result.
    bool assignFromWide(const char16_t* text, std::size_t count);
    bool assignFromWide(const char16_t* text);

    // Replaces the text with the strict UTF-8 form of count units of text. On illegal input
    // the string is empty and the answer false; null text: false.
    bool assignUtf8(const char16_t* text, std::size_t count);
    bool assignUtf8(const char16_t* text);

    char* at(std::size_t index) noexcept { return data_ + index; }
    const char* at(std::size_t index) const noexcept { return data_ + index; }
    const char* data() const noexcept { return data_; }
    char* data() noexcept { return data_; }
    const char* c_str() const noexcept { return data_; }
    // Bytes of the buffer, terminator included; 0 for the empty string.
    std::size_t capacity() const noexcept { return capacity_; }
    // Bytes before the first 0 byte.
    std::size_t length() const noexcept;
    bool isEmpty() const noexcept { return data_[0] == 0; }

private:
    char* emptyForm() noexcept { return reinterpret_cast<char*>(&capacity_); }
    bool ownsBuffer() const noexcept
    {
        return data_ != nullptr && data_ != reinterpret_cast<const char*>(&capacity_);
    }
    void setEmpty() noexcept;
    // Gives back the buffer held and holds buffer (a heap buffer of exactly capacity units).
    void adopt(char* buffer, std::size_t capacity) noexcept
    {
        clear();
        data_ = buffer;
        capacity_ = capacity;
    }
    // Takes other's heap buffer, leaving other empty; an empty other leaves this string empty.
    void takeFrom(VNarrowString& other) noexcept;
    // Replaces the buffer with a new one of capacity bytes holding count bytes of source and
    // zeros after them; the old buffer is given back only after the copy.
    bool replaceWith(const char* source, std::size_t count, std::size_t capacity);

    char* data_;
    // Also the empty string's text: while it is 0, its first byte reads as a terminator.
    std::size_t capacity_;
};

} // namespace VeltrixFramework::Common
