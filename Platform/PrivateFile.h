#pragma once
// Small files private to the user (a key, a marker): read whole from a file of their own, made
// once and completely, and random bytes to fill them with.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform::PrivateFile {

enum class ReadOutcome {
    Read,       // the file held exactly the bytes asked for
    Missing,    // there is no file
    WrongShape, // not a regular file of exactly that size
    Failed,     // the host refused (*error holds the errno value)
};

// Reads the regular file at path, which must hold exactly size bytes, into data; never through
// a symbolic link. *error receives the host's errno value of a failure (0 otherwise). data is
// zeroed again unless the answer is Read.
ReadOutcome ReadExact(const std::string& path, std::uint8_t* data, std::size_t size, int* error);

enum class CreateOutcome {
    Created,  // this call made the file
    Exists,   // a file of that name was there first; it is left alone
    NoFolder, // a folder on the way could not be made (*error holds the errno value)
    Failed,   // the host refused (*error holds the errno value)
};

// Makes the file at path holding exactly size bytes of data, mode 0600, after making the missing
// folders on the way with mode 0700. The file appears complete or not at all (written to a
// temporary file beside it, then linked in place), and an existing file is never replaced.
CreateOutcome CreateExclusive(const std::string& path, const std::uint8_t* data, std::size_t size, int* error);

// Fills data with size bytes of the host's random generator; false when it fails.
bool RandomBytes(std::uint8_t* data, std::size_t size);

// Overwrites size bytes at data with zeros, in a way the compiler cannot leave out.
void Wipe(void* data, std::size_t size) noexcept;

} // namespace Platform::PrivateFile
