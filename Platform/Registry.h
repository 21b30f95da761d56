#pragma once
// The registry: a tree of keys, each holding named values of a type with their exact bytes,
// kept in files under two roots (the current user's and the machine's).
//
// On disk a key is a directory and a value a file inside it. Key and value names compare
// without regard to the case of ASCII letters and keep the spelling they were created with.
// A name becomes exactly one file name: '%', '/', '@', '#' and NUL (and units that are not
// valid UTF-16) are written as %XX escapes, so no name can reach outside its key's directory.
// Values are files named "@" followed by the encoded name; the unnamed default value is the
// file "@". Each value file holds the type (4 bytes, least significant first) followed by the
// value's bytes. A value is replaced atomically (a temporary file renamed over the old one)
// while the root's lock file is held, so readers in other processes see the old value or the
// new one, never a mixture. Directories are made with mode 0700, files with 0600.
//
// Every operation answers an error code in the host's registry numbering (ERROR_...) so that
// callers can hand it on unchanged. Handles are checked: a closed or unknown handle answers
// ERROR_INVALID_HANDLE instead of touching memory.

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Service.h"

namespace Platform::Registry {

// A key handle. The two roots are predefined; opened keys get handles of their own.
using Key = std::uint64_t;
inline constexpr Key CurrentUser = 0x80000001u;  // the user's keys (HKEY_CURRENT_USER)
inline constexpr Key LocalMachine = 0x80000002u; // the machine's keys (HKEY_LOCAL_MACHINE)

// Error codes.
inline constexpr std::uint32_t Success = 0;           // ERROR_SUCCESS
inline constexpr std::uint32_t FileNotFound = 2;      // ERROR_FILE_NOT_FOUND: no such key or value
inline constexpr std::uint32_t PathNotFound = 3;      // ERROR_PATH_NOT_FOUND: the current user has no home folder
inline constexpr std::uint32_t AccessDenied = 5;      // ERROR_ACCESS_DENIED: handle lacks the right, or the host refuses
inline constexpr std::uint32_t InvalidHandle = 6;     // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t OutOfMemory = 14;      // ERROR_OUTOFMEMORY
inline constexpr std::uint32_t InvalidParameter = 87; // ERROR_INVALID_PARAMETER: a name too long for a file name
inline constexpr std::uint32_t BadPathname = 161;     // ERROR_BAD_PATHNAME: an empty, "." or ".." component, or a leading '\'
inline constexpr std::uint32_t MoreData = 234;        // ERROR_MORE_DATA: the buffer is too small
inline constexpr std::uint32_t BadFormat = 1010;      // ERROR_BADKEY: a stored value file is damaged
inline constexpr std::uint32_t IoFailed = 1016;       // ERROR_REGISTRY_IO_FAILED: the host's file system failed

// Value types, numbered as the host numbers them.
inline constexpr std::uint32_t TypeNone = 0;           // REG_NONE
inline constexpr std::uint32_t TypeString = 1;         // REG_SZ: UTF-16LE text, normally with its terminator
inline constexpr std::uint32_t TypeExpandString = 2;   // REG_EXPAND_SZ
inline constexpr std::uint32_t TypeBinary = 3;         // REG_BINARY
inline constexpr std::uint32_t TypeDword = 4;          // REG_DWORD: 4 bytes, least significant first
inline constexpr std::uint32_t TypeDwordBigEndian = 5; // REG_DWORD_BIG_ENDIAN
inline constexpr std::uint32_t TypeMultiString = 7;    // REG_MULTI_SZ
inline constexpr std::uint32_t TypeQword = 11;         // REG_QWORD

// Access rights of a handle (bits).
inline constexpr std::uint32_t AccessRead = 1;  // read values (KEY_READ)
inline constexpr std::uint32_t AccessWrite = 2; // write values, create sub-keys (KEY_WRITE)

// Opens the existing key at subKey below parent (a root or an open key). subKey is a list of
// key names separated by '\'; an empty subKey opens parent itself again. Answers Success and
// the new handle in *result, or FileNotFound when a key on the way does not exist, BadPathname
// for an empty, "." or ".." component or a leading '\', InvalidHandle for a bad parent.
std::uint32_t OpenKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result);

// As OpenKey, but makes every missing key on the way (a root directory too). *created, when
// not null, tells whether the last key was new. AccessDenied when a key must be made below an
// opened parent without AccessWrite, or when the host refuses to make a directory (the
// machine's root for an ordinary user, for instance).
std::uint32_t CreateKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result,
                        bool* created = nullptr);

// Closes an opened key. Closing a root does nothing and answers Success.
std::uint32_t CloseKey(Key key);

// Reads the value called name (empty: the default value) of key, which needs AccessRead.
// *type, when not null, receives the type. size holds the room at data in bytes and receives
// the value's length. With data null only the type and length are answered. When the room is
// too small the answer is MoreData with the length in *size and nothing written; the length
// comes from the value file's size, so a value that does not fit is never read, however large
// its file. The bytes are copied exactly as stored: a text is not terminated if it was stored
// without terminator. BadFormat when the value file is damaged (shorter than its type, or a
// value longer than a 32-bit length).
std::uint32_t QueryValue(Key key, std::u16string_view name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* size);

// Stores size bytes at data as the value called name (empty: the default value) of key, with
// the given type, replacing an older value of that name (which keeps its spelling). Needs
// AccessWrite.
std::uint32_t SetValue(Key key, std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                       std::uint32_t size);

// The directory that holds a root's keys. By default the current user's root is
// veltrix/registry in the user's application data folder (Platform/ShellFolders.h:
// $XDG_CONFIG_HOME, else ~/.config) and the machine's /var/lib/veltrix/registry. Empty when the
// user has no home folder; every operation on the user's root then answers PathNotFound.
std::string RootDirectory(Key root);

// Moves a root to another directory, for tests; an empty directory restores the default.
// Handles opened before keep the directory they were opened in.
void SetRootDirectory(Key root, const std::string& directory);

// The key and value operations above as a replaceable service (Platform/Service.h); each
// operation answers as its free function is described to. The root directories are not part of
// it: tests move them with SetRootDirectory.
class RegistryService {
public:
    virtual ~RegistryService() = default;
    virtual std::uint32_t openKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result) = 0;
    virtual std::uint32_t createKey(Key parent, std::u16string_view subKey, std::uint32_t access, Key* result,
                                    bool* created) = 0;
    virtual std::uint32_t closeKey(Key key) = 0;
    virtual std::uint32_t queryValue(Key key, std::u16string_view name, std::uint32_t* type, std::uint8_t* data,
                                     std::uint32_t* size) = 0;
    virtual std::uint32_t setValue(Key key, std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                                   std::uint32_t size) = 0;
};

// The file name that a key or value name becomes (without the "@" of values), or an empty text
// when the name cannot be a file name (too long). Exposed for tests and diagnostics.
std::string EncodeName(std::u16string_view name);

} // namespace Platform::Registry
