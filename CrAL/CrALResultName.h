#pragma once
// The name of every CrAL result code, as the crypto classes print it in their log lines.

#include "CrAL/CrALResult.h"

// "Ok", "Function failed", ... "Invalid parameter"; "unknown" for a code outside the set.
const char16_t* CrALResultName(CrALResult code);
