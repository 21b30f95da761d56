#include "CrAL/CrALGlobal.h"
#include "CrAL/KeyManager.h"

// The key database behind the key handles, made by the key manager. Session 0: no session exists
// yet when the layer starts, and the database functions use the session only to generate keys.

void CrALCreateKeyDatabase(CrALGlobalState& state)
{
    state.keyDatabase = nullptr;
    // A database that cannot be made leaves the pointer null; the key calls then answer that
    // they know no key.
    KMM_createDatabase(0, &state.keyDatabase);
}

void CrALDestroyKeyDatabase(CrALGlobalState& state)
{
    KMM_destroyDatabase(0, &state.keyDatabase);
    state.keyDatabase = nullptr;
}
