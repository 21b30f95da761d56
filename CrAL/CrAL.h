#pragma once
// The CrAL C interface: a small PKCS #11-like set of functions over sessions and key handles.
// A caller initialises the layer once, opens sessions, sets each session's crypto mappings and
// runs operations with key handles kept by the key manager.
//
// In this system the framework start-up is the only caller of C_Initialize and C_Finalize; the
// crypto provider's session and key classes make every other call, each under their own lock.

#include <stdint.h>

#include "CrAL/CrALResult.h"

#ifdef __cplusplus
extern "C" {
#endif

// Starts the layer: makes the session list and the key database, and
// restarts session handles at 1. CRAL_ALREADY_INITIALIZED when it is started already;
// CRAL_FUNCTION_FAILED when the session list cannot be allocated (the layer stays stopped).
// Must not run at the same time as any other call of the layer.
CrALResult C_Initialize(void);

// Stops the layer: destroys the key database, frees the session list and
// marks the layer stopped. Sessions still open are not closed: callers close theirs first.
// CRAL_NOT_INITIALIZED when the layer is not started. Must not run at the same time as any
// other call of the layer.
CrALResult C_Finalize(void);

#ifdef __cplusplus
}
#endif
