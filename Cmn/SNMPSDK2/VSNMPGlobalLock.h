#pragma once
// The one process-wide lock that serialises every call into Net-SNMP. The library's
// parser, its start-up, its PDU and variable-list helpers and every open session share global
// state, so the SNMP stack takes this lock around each call it makes. It is re-entrant for the
// thread that holds it, so an operation may call another one while holding it. It is never held
// across a wait on the network: the reactor and a session's synchronous exchange release it
// while they wait for the sockets, and while a user's reply handler runs.

#include "Cmn/Common/VCriticalSection.h"

namespace VeltrixFramework::SNMPSDK2 {

extern Common::VCriticalSection VSNMPGlobalLock;

} // namespace VeltrixFramework::SNMPSDK2
