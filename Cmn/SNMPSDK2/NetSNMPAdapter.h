#pragma once
// The seam between the SNMP stack and Net-SNMP: the start and stop of the library and the
// translations between the stack's own enumerations and the library's codes. Nothing here
// shows a Net-SNMP type, so any file of the stack may include it; only the stack's own .cpp
// files include Net-SNMP's headers.
//
// Every function below that calls into the library takes VSNMPGlobalLock itself (it is
// re-entrant, so callers that already hold it may call them).

#include <cstdint>
#include <string>

#include "Cmn/SNMPSDK2/VSNMPCommand.h"
#include "Cmn/SNMPSDK2/VSNMPResult.h"
#include "Cmn/SNMPSDK2/VSNMPVariableType.h"

namespace VeltrixFramework::SNMPSDK2 {

// Starts Net-SNMP once for the process: no configuration files, no persistent state, no
// alarm signal, quick printing, one empty USM user; every line the library would log is
// discarded, so nothing of it reaches standard error. Starting an already started library does
// nothing. Always true. Callers hold VSNMPGlobalLock (the function takes it as well).
bool InitNetSNMP();

// Stops Net-SNMP when it was started: closes the library's sessions and shuts it down. A later
// InitNetSNMP starts it again. Callers hold VSNMPGlobalLock (the function takes it as well).
void ShutdownNetSNMP();

// True between InitNetSNMP and ShutdownNetSNMP.
bool IsNetSNMPStarted();

// The ASN.1 tag the library uses for a value type; NULL (0x05) for Empty, Null and any
// unknown type.
std::uint8_t ToASNType(VSNMPVariableType type) noexcept;

// The library's PDU type of a command (0xA0 GET ... 0xA5 GETBULK); 0 for any other value.
int ToNetSNMPCommand(VSNMPCommand command) noexcept;

// The library's security level of a USM user level: 0 noAuthNoPriv gives 1, 1 authNoPriv 2,
// 2 authPriv 3, any other value 0.
int ToNetSNMPSecurityLevel(std::int32_t level) noexcept;

// The result of one of the library's error numbers (SNMPERR_...).
VSNMPResult ToSNMPResult(int netSnmpError) noexcept;

// The error number last recorded for a session of the library's single-session interface (the
// handle snmp_sess_open answers); 0 for a null handle.
int GetSessionErrno(void* sessionHandle);

// The library's own text for an error number, for messages that end "error: %d, '%s'".
std::string GetNetSNMPErrorString(int netSnmpError);

} // namespace VeltrixFramework::SNMPSDK2
