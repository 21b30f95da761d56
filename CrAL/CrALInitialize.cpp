#include <new>

#include "CrAL/CrAL.h"
#include "CrAL/CrALGlobal.h"

std::recursive_mutex* CrALLayerLock()
{
    // Never destroyed, so that no call made during exit meets a destroyed lock.
    static std::recursive_mutex* const lock = new std::recursive_mutex;
    return lock;
}

CrALGlobalState& CrALGlobal()
{
    static CrALGlobalState state;
    return state;
}

extern "C" CrALResult C_Initialize(void)
{
    CrALGlobalState& state = CrALGlobal();
    if (state.initialized) {
        return CRAL_ALREADY_INITIALIZED;
    }
    CrALSessionNode* head = new (std::nothrow) CrALSessionNode{};
    if (head == nullptr) {
        return CRAL_FUNCTION_FAILED;
    }
    head->next = head;
    head->previous = head;
    head->record = nullptr;
    head->handle = 0;

    state.initialized = true;
    state.nextSessionHandle = 1;
    state.sessionList = head;
    CrALCreateKeyDatabase(state);
    return CRAL_OK;
}

extern "C" CrALResult C_Finalize(void)
{
    CrALGlobalState& state = CrALGlobal();
    if (!state.initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    CrALDestroyKeyDatabase(state);
    // Nodes of sessions left open stay allocated with their records: closing them is the
    // callers' duty, and a record may still be in use by a caller that breaks that rule.
    delete state.sessionList;
    state.sessionList = nullptr;
    state.initialized = false;
    return CRAL_OK;
}
