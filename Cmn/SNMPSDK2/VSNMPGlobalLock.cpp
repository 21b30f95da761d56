#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"

namespace VeltrixFramework::SNMPSDK2 {

// Constant-initialised, so it is usable from any static initialiser of the process.
Common::VCriticalSection VSNMPGlobalLock;

} // namespace VeltrixFramework::SNMPSDK2
