#pragma once
// Sessions of the CrAL C interface: the session record with its mapping words, operation state
// and dispatch slots, the per-session engine parameters and operation context, and the calls
// that open, close and configure sessions.

#include <stdint.h>

#include "CrAL/CrALDispatch.h"
#include "CrAL/CrALResult.h"

// Operation states. An operation is active while the state is 1 to 10.
enum : int32_t {
    CRAL_STATE_IDLE = 0,
    CRAL_STATE_DIGEST_INIT = 1,
    CRAL_STATE_ENCRYPT_INIT = 2,
    CRAL_STATE_DECRYPT_INIT = 3,
    CRAL_STATE_SIGN_INIT = 4,
    CRAL_STATE_VERIFY_INIT = 5,
    CRAL_STATE_DIGEST_UPDATE = 6,
    CRAL_STATE_ENCRYPT_UPDATE = 7,
    CRAL_STATE_DECRYPT_UPDATE = 8,
    CRAL_STATE_SIGN_UPDATE = 9,
    CRAL_STATE_VERIFY_UPDATE = 10,
    CRAL_STATE_DIGEST_DONE = 11,
    CRAL_STATE_ENCRYPT_DONE = 12,
    CRAL_STATE_DECRYPT_DONE = 13,
    CRAL_STATE_SIGN_DONE = 14,
    CRAL_STATE_VERIFY_DONE = 15,
};

// More than this many open sessions refuses the next C_OpenSession, so 101 can be open at once.
enum : uint32_t { CRAL_SESSION_LIMIT = 100 };

inline bool CrALOperationActive(int32_t state)
{
    return state >= CRAL_STATE_DIGEST_INIT && state <= CRAL_STATE_VERIFY_UPDATE;
}

struct CrALSessionRecord {
    uint32_t handle;
    // The key of the session's last key-using call (an Init, a wrap or unwrap with a wrapping
    // key, a key generation); 0 until the first one.
    uint32_t currentKey;
    EngineParams* engineParams;
    CrALDispatchTable slots; // set at open, never changed
    OperationContext* operationContext;
    int32_t state;
    CrALMappingSet mappings; // the five words and the encrypt type, handed to the slots as a copy
};

// The fixed initialisation vector of every symmetric operation (DES and triple DES use its first
// 8 bytes). Settings stored by earlier builds were encrypted under it: it must never change.
extern const uint8_t CRAL_FIXED_IV[16];

// The record of an open session, or null. The layer must be started.
CrALSessionRecord* CrALFindSession(uint32_t session);

// Fills the session's engine parameters from its mapping words.
void CrALFillEngineParams(CrALSessionRecord& record);
// Gives the session a fresh operation: no container, a new engine state without round keys.
// Anything left over from an earlier operation that did not end (a container of a failed Init,
// round keys) is released first. false when the engine state cannot be allocated.
bool CrALResetOperationContext(OperationContext& context);
// Releases the operation's container, if any, and forgets it.
void CrALReleaseContainer(OperationContext& context);
// Wipes and frees the engine state with its round keys, and forgets it.
void CrALFreeEngineState(OperationContext& context);

// Fills `bytes` with the value the layer wipes key material with, in a way the compiler keeps.
void CrALWipe(void* bytes, uint32_t length);

#ifdef __cplusplus
extern "C" {
#endif

// Opens a session with the default mappings (AES-128 CBC without padding; RSA-1024 OAEP;
// SHA-1), encrypt type 0 and no operation, and stores its handle. CRAL_NOT_INITIALIZED;
// CRAL_INVALID_PARAMETER for a null pointer; CRAL_TOO_MANY_OPEN_SESSIONS with more than 100
// open; CRAL_SESSION_HANDLE_INVALID when a block cannot be allocated.
CrALResult C_OpenSession(uint32_t* session);
// Closes a session and frees what it holds. Handle 0 answers CRAL_OK at once.
CrALResult C_CloseSession(uint32_t session);
// Closes every session; the open-session count becomes 0.
CrALResult C_CloseAllSessions(void);
// Replaces one mapping word of a session (mapping type 0 asymmetric, 1 symmetric, 2 digest,
// 3 sign, 4 verify) after the mapping checks; the checks run before the session is looked up.
// Allowed in every state: operations read the words afresh at every step.
CrALResult C_ChangeCryptoMapping(uint32_t session, int mappingType, int algorithm, int mode, int padding,
                                 int keyLengthId, int engine);
// Sets the encrypt type: 0 symmetric, 1 or 2 (the same) the RSA path.
CrALResult C_ChangeEncryptType(uint32_t session, int type);

#ifdef __cplusplus
}
#endif
