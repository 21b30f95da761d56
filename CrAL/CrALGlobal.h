#pragma once
// The CrAL C layer's process-wide state, shared by the files of the layer (never by its
// callers). C_Initialize makes the session list and the key database; C_Finalize undoes both.
// The lock lives from load to exit.

#include <stdint.h>

#include <mutex>

// A session's record; its fields (mappings, operation state, dispatch slots) belong to the
// session functions.
struct CrALSessionRecord;
// The key manager's database.
struct KMMDatabase;

// One node of the session list. The head node holds no session; new nodes go to the tail.
struct CrALSessionNode {
    CrALSessionNode* next;
    CrALSessionNode* previous;
    CrALSessionRecord* record;
    uint32_t handle; // a copy of the record's handle
};

// The layer's lock, constructed on first use and never destroyed.
std::recursive_mutex* CrALLayerLock();

struct CrALGlobalState {
    bool initialized = false;
    uint32_t nextSessionHandle = 0;
    // Sessions opened minus sessions closed. Neither C_Initialize nor C_Finalize resets it.
    uint32_t openSessionCount = 0;
    // The head of the session list (an empty list is a head that points at itself); null while
    // the layer is stopped.
    CrALSessionNode* sessionList = nullptr;
    // Taken while the session list and the open-session count change, and while the random
    // seed is used. Recursive, like the host's critical sections. It lives from load to exit, so
    // that a call made while the layer is stopped still finds it.
    std::recursive_mutex* lock = CrALLayerLock();
    KMMDatabase* keyDatabase = nullptr;
};

CrALGlobalState& CrALGlobal();

// Holds the layer's lock for a scope.
class CrALScopedLock {
public:
    CrALScopedLock() : lock_(CrALGlobal().lock) { lock_->lock(); }
    ~CrALScopedLock() { lock_->unlock(); }
    CrALScopedLock(const CrALScopedLock&) = delete;
    CrALScopedLock& operator=(const CrALScopedLock&) = delete;

private:
    std::recursive_mutex* lock_;
};

// The key database's start and stop, called by C_Initialize and C_Finalize. The key manager
// owns what they do; C_Initialize does not check the outcome.
void CrALCreateKeyDatabase(CrALGlobalState& state);
void CrALDestroyKeyDatabase(CrALGlobalState& state);
