#pragma once
// Small file and text functions of the device protocols.

#include <cstdint>
#include <string>

#include "Cmn/Common/VString.h"

namespace DeviceIOLib {

// The user's application data folder (made when missing); empty when there is none.
VeltrixFramework::Common::VString GetAppDataFolder();

// Creates the file at path, or empties it when it exists, and answers whether that worked.
bool CanCreateFile(const VeltrixFramework::Common::VString& path);

// Replaces the content of the file at path with length bytes of data. False when the file
// cannot be made or opened (a folder that does not exist: nothing is created). A negative
// length writes an empty file.
bool WriteBufferToFile(const VeltrixFramework::Common::VString& path, const std::uint8_t* data, std::int32_t length);

// Tells an IPv6 literal from a host name or an IPv4 address (a heuristic on UTF-16 units: a
// link-local text begins with "fe80" in any letter case, any other must begin with '2' or '3';
// letters are the lower-case ones only; a short text needs exactly one "::"). Null: false.
bool IsIPv6Address(const char16_t* text);

// The UTF-8 form of a path, for the host's file calls.
std::string PathToHost(const VeltrixFramework::Common::VString& path);

} // namespace DeviceIOLib
