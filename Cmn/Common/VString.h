#pragma once
// The framework's wide string: UTF-16 units in a buffer of exactly the capacity asked for.
// The empty string owns no buffer and still reads as a terminated empty text, so data() can
// always be handed to functions that expect a 0-terminated text.

#include <cstddef>
#include <cstdint>

#include "Cmn/Common/WideText.h"

namespace VeltrixFramework::Common {

class VString {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    VString() noexcept;
    // A null or empty text gives the empty string. Implicit, so that literals pass as strings.
    VString(const char16_t* text);
    VString(const VString& other);
    VString(VString&& other) noexcept;
    ~VString();

    VString& operator=(const VString& other);
    VString& operator=(VString&& other) noexcept;
    VString& operator=(const char16_t* text);

    // Gives back the buffer; the string is then empty.
    void clear() noexcept;

    // Replaces the text. A null or empty text empties the string. False when memory runs
    // out, the string then being empty. The text may lie inside this string's own buffer.
    bool assign(const char16_t* text);
    bool assign(const VString& other);
    // Replaces the text with count units of data followed by a terminator. Null data: false,
    // the string unchanged. Count 0: empty, true. False when memory runs out (then empty).
    bool assign(const char16_t* data, std::size_t count);

    // Adds text after the current text; unchanged for a null or empty text or when memory
    // runs out. The text may lie inside this string's own buffer.
    VString& append(const char16_t* text);
    VString& append(const VString& other);

    // Grows the buffer to exactly capacity units, keeping the old units and setting the new
    // ones to fill. True without change when the capacity already suffices; never shrinks.
    // False when memory runs out, the string unchanged.
    bool reserve(std::size_t capacity, char16_t fill = 0);

    // Makes the buffer exactly capacity units, content not kept (uninitialised when a new
    // buffer is taken). A capacity of 0 empties the string. True when the capacity is now
    // not 0; on allocation failure the string is empty.
    bool allocate(std::size_t capacity);

    // The address of the unit at index, unchecked.
    char16_t* at(std::size_t index) noexcept { return data_ + index; }
    const char16_t* at(std::size_t index) const noexcept { return data_ + index; }

    // The text, always 0-terminated (never null).
    const char16_t* data() const noexcept { return data_; }
    char16_t* data() noexcept { return data_; }
    const char16_t* c_str() const noexcept { return data_; }

    // The buffer's size in units, terminator included; 0 for the empty string. It may exceed
    // length() + 1: the text ends at the first 0 unit.
    std::size_t capacity() const noexcept { return capacity_; }
    // The number of units before the first 0 unit.
    std::size_t length() const noexcept;
    bool isEmpty() const noexcept { return data_[0] == 0; }

    // -1, 0 or 1. An empty string sorts before every other. With ignoreCase equal to 1 the
    // texts are compared ignoring the case of ASCII letters, otherwise unit by unit.
    int compare(const VString& other, int ignoreCase = 0) const noexcept;
    bool equals(const VString& other) const noexcept;
    bool equals(const char16_t* text) const noexcept;

    // At most count units from position on. A position beyond the capacity gives an empty string.
    VString substr(std::size_t position, std::size_t count = npos) const;

    // The index of the first unit at or after position that is not in set; npos when there is
    // none, when the string is empty or when position exceeds the length.
    std::size_t findFirstNotOf(const char16_t* set, std::size_t position = 0) const noexcept;
    // The index of the last unit of the text, looking from its end down to position, that is
    // not in set; npos as above.
    std::size_t findLastNotOf(const char16_t* set, std::size_t position = 0) const noexcept;

    // True when the text, read as a list separated by ',', holds an element equal to item
    // ignoring case. Blanks are part of the elements.
    bool containsListItem(const char16_t* item) const noexcept;

    // Replaces the text with the strict UTF-16 form of count UTF-8 bytes. On illegal or
    // truncated input the string is empty and the answer false.
    bool assignFromUtf8(const char* bytes, std::size_t count);
    // The same for a 0-terminated text (false for null).
    bool assignFromUtf8(const char* text);

    // Converts count bytes of the host code page, up to the first 0 byte. False for null
    // input, a count of 0 or npos, and an empty result. The buffer only grows.
    bool assignFromMultiByte(const char* bytes, std::size_t count);
    // The same for a 0-terminated text (its terminator is part of the input).
    bool assignFromMultiByte(const char* text);

private:
    bool ownsBuffer() const noexcept { return data_ != nullptr && data_ != &emptyUnit_; }
    void setEmpty() noexcept;
    // Gives back the buffer held and holds buffer (a heap buffer of exactly capacity units).
    void adopt(char16_t* buffer, std::size_t capacity) noexcept
    {
        clear();
        data_ = buffer;
        capacity_ = capacity;
    }
    // Takes other's heap buffer, leaving other empty; an empty other leaves this string empty.
    void takeFrom(VString& other) noexcept;

    char16_t* data_;
    std::size_t capacity_;
    // The empty string's text: a single 0 unit inside the object itself.
    char16_t emptyUnit_;
};

} // namespace VeltrixFramework::Common
