#include "CrAL/CrALGlobal.h"

// The key database behind the key handles. Until the key manager is part of the layer there is
// no database: the pointer stays null and the key calls have nothing to look up.

void CrALCreateKeyDatabase(CrALGlobalState& state)
{
    state.keyDatabase = nullptr;
}

void CrALDestroyKeyDatabase(CrALGlobalState& state)
{
    state.keyDatabase = nullptr;
}
