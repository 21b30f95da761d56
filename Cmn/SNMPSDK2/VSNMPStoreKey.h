#pragma once
// The key under which the SNMP settings store encrypts its user name and pass phrases. There is
// no built-in key: each user gets a random 16-byte key of their own, in a file beside the
// current user's registry root (the root's directory name followed by ".snmpkey", mode 0600).
// The file is made on first use from the system's random source, complete before it becomes
// visible, and never replaced: a process that loses the race to make it reads the winner's
// key, and a file that cannot be read or is not exactly 16 bytes long stays as it is (the
// values stored under it could not be read under any other key). The key is never logged.

#include <array>
#include <cstdint>
#include <string>

namespace VeltrixFramework::SNMPSDK2::Inner {

using VSNMPStoreKeyBytes = std::array<std::uint8_t, 16>;

// The key file for the current user's registry root as it is set now.
std::string StoreKeyPath();

// Reads the key from its file, making the file when there is none. False (logged at level 4
// under "VF_SNMPSDK2", without the key) when the file cannot be read, is not 16 bytes long or
// cannot be made; key is then zero. The caller wipes key once it has used it.
bool LoadStoreKey(VSNMPStoreKeyBytes& key);

} // namespace VeltrixFramework::SNMPSDK2::Inner
