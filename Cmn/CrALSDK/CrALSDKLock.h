#pragma once
// The CrALSDK lock: one process-wide lock around every single call that the session and key
// classes make into the CrAL C interface. It is held for one C call at a time, never across
// the steps of one encryption. The key manager and the algorithm library below have no lock of
// their own and rely on it. It is never destroyed, so providers released while the process
// exits (from static destructors) still find it.

#include "Cmn/Common/VCriticalSection.h"

namespace VeltrixFramework::CrALSDK {

Common::VCriticalSection& CrALSDKLock() noexcept;

} // namespace VeltrixFramework::CrALSDK
