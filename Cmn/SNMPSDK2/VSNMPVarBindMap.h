#pragma once
// The ordered map form of a response or of table rows: identifier to value, in SNMP's
// identifier order.

#include <map>

#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace VeltrixFramework::SNMPSDK2 {

using VSNMPVarBindMap = std::map<VSNMPOID, VSNMPVariable>;

} // namespace VeltrixFramework::SNMPSDK2
