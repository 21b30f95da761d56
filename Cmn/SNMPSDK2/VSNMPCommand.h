#pragma once
// The command of a PDU. Requests are GET, GETNEXT, SET and GETBULK.

#include <cstdint>

namespace VeltrixFramework::SNMPSDK2 {

enum class VSNMPCommand : std::uint32_t {
    None = 0, // no PDU, or a command byte the stack does not know
    Get = 1,
    GetNext = 2,
    Response = 3,
    Set = 4,
    GetBulk = 5,
};

// True for the commands that may be sent as a request.
constexpr bool IsRequestCommand(VSNMPCommand command) noexcept
{
    return command == VSNMPCommand::Get || command == VSNMPCommand::GetNext ||
           command == VSNMPCommand::Set || command == VSNMPCommand::GetBulk;
}

} // namespace VeltrixFramework::SNMPSDK2
