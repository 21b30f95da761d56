#pragma once
// The error status of a PDU as the stack reports it: the protocol's error-status value plus
// one, so that 0 stays "no error" and 1 can stand for any value the protocol does not define.

#include <cstdint>

namespace VeltrixFramework::SNMPSDK2 {

enum class VSNMPErrorStatus : std::uint32_t {
    NoError = 0,
    Unknown = 1, // an error-status value outside 0 to 18
    TooBig = 2,
    NoSuchName = 3,
    BadValue = 4,
    ReadOnly = 5,
    GenErr = 6,
    NoAccess = 7,
    WrongType = 8,
    WrongLength = 9,
    WrongEncoding = 10,
    WrongValue = 11,
    NoCreation = 12,
    InconsistentValue = 13,
    ResourceUnavailable = 14,
    CommitFailed = 15,
    UndoFailed = 16,
    AuthorizationError = 17,
    NotWritable = 18,
    InconsistentName = 19,
};

} // namespace VeltrixFramework::SNMPSDK2
