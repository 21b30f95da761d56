#include "CrAL/CrALSession.h"

#include <stdlib.h>

#include <new>

#include "CrAL/CrALGlobal.h"
#include "CrAL/CrALMapping.h"
#include "Nimbrax/NimbraxContainer.h"
#include "Nimbrax/aria.h"

// Recorded once; stored settings are encrypted under it, so it never changes.
const uint8_t CRAL_FIXED_IV[16] = {
    0x3A, 0x91, 0x5C, 0x0E, 0xD7, 0x42, 0xB8, 0x6F, 0x13, 0xE4, 0x7D, 0xA0, 0x29, 0xC6, 0x58, 0xF3,
};

void CrALWipe(void* bytes, uint32_t length)
{
    if (bytes == nullptr) {
        return;
    }
    volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
    for (uint32_t i = 0; i < length; ++i) {
        p[i] = 0xCC;
    }
}

namespace {

// The list node of an open session, or null; a lookup walks from the first node after the head
// and compares each record's own handle.
CrALSessionNode* FindNode(uint32_t session)
{
    CrALSessionNode* head = CrALGlobal().sessionList;
    if (head == nullptr) {
        return nullptr;
    }
    for (CrALSessionNode* node = head->next; node != head; node = node->next) {
        if (node->record != nullptr && node->record->handle == session) {
            return node;
        }
    }
    return nullptr;
}

} // namespace

CrALSessionRecord* CrALFindSession(uint32_t session)
{
    CrALSessionNode* node = FindNode(session);
    return node == nullptr ? nullptr : node->record;
}

void CrALFillEngineParams(CrALSessionRecord& record)
{
    EngineParams& params = *record.engineParams;
    params.mode = CrALModeOf(record.mappings.symmetric);
    params.padding = CrALPaddingOf(record.mappings.symmetric);
    params.iv = CRAL_FIXED_IV;
    params.keyLengthId = CrALKeyLengthIdOf(record.mappings.symmetric);
    params.asymmetricPadding = CrALPaddingOf(record.mappings.asymmetric);
}

void CrALReleaseContainer(OperationContext& context)
{
    if (context.container != nullptr) {
        release_NimbraxContainer(context.container);
        context.container = nullptr;
    }
}

void CrALFreeEngineState(OperationContext& context)
{
    AriaEngineState* state = context.engineState;
    if (state == nullptr) {
        return;
    }
    if (state->roundKeys != nullptr) {
        CrALWipe(state->roundKeys, ARIA_ROUND_KEY_BUFFER_BYTES);
        free(state->roundKeys);
    }
    delete state;
    context.engineState = nullptr;
}

bool CrALResetOperationContext(OperationContext& context)
{
    CrALReleaseContainer(context);
    CrALFreeEngineState(context);
    CrALWipe(context.heldBack, sizeof context.heldBack);
    context.heldBackLength = 0;
    context.engineState = new (std::nothrow) AriaEngineState{nullptr, 0};
    return context.engineState != nullptr;
}

namespace {

void FreeRecord(CrALSessionRecord* record)
{
    if (record == nullptr) {
        return;
    }
    if (record->operationContext != nullptr) {
        // A session closed in the middle of an operation still owns its container.
        CrALReleaseContainer(*record->operationContext);
        CrALFreeEngineState(*record->operationContext);
        delete record->operationContext;
    }
    delete record->engineParams;
    delete record;
}

void Unlink(CrALSessionNode* node)
{
    node->previous->next = node->next;
    node->next->previous = node->previous;
}

} // namespace

extern "C" CrALResult C_OpenSession(uint32_t* session)
{
    CrALGlobalState& global = CrALGlobal();
    if (!global.initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    if (session == nullptr) {
        return CRAL_INVALID_PARAMETER;
    }
    if (global.openSessionCount > CRAL_SESSION_LIMIT) {
        return CRAL_TOO_MANY_OPEN_SESSIONS;
    }
    CrALSessionRecord* record = new (std::nothrow) CrALSessionRecord{};
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }

    CrALScopedLock lock;
    record->handle = global.nextSessionHandle;
    record->engineParams = new (std::nothrow) EngineParams{};
    record->operationContext = new (std::nothrow) OperationContext{};
    CrALSessionNode* node = new (std::nothrow) CrALSessionNode{};
    if (record->engineParams == nullptr || record->operationContext == nullptr || node == nullptr) {
        delete node;
        FreeRecord(record);
        return CRAL_SESSION_HANDLE_INVALID;
    }
    record->slots = CrALDefaultDispatchTable();
    record->mappings = CrALMappingSet{CRAL_DEFAULT_SYMMETRIC_WORD, CRAL_DEFAULT_ASYMMETRIC_WORD,
                                      CRAL_DEFAULT_DIGEST_WORD,    CRAL_DEFAULT_ASYMMETRIC_WORD,
                                      CRAL_DEFAULT_ASYMMETRIC_WORD, 0};
    record->state = CRAL_STATE_IDLE;

    CrALSessionNode* head = global.sessionList;
    node->record = record;
    node->handle = record->handle;
    node->next = head;
    node->previous = head->previous;
    head->previous->next = node;
    head->previous = node;
    ++global.openSessionCount;
    ++global.nextSessionHandle;

    *session = record->handle;
    return CRAL_OK;
}

extern "C" CrALResult C_CloseSession(uint32_t session)
{
    CrALGlobalState& global = CrALGlobal();
    if (!global.initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    if (session == 0) {
        return CRAL_OK;
    }
    CrALSessionNode* node = FindNode(session);
    if (node == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    CrALScopedLock lock;
    Unlink(node);
    FreeRecord(node->record);
    delete node;
    --global.openSessionCount;
    return CRAL_OK;
}

extern "C" CrALResult C_CloseAllSessions(void)
{
    CrALGlobalState& global = CrALGlobal();
    if (!global.initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    CrALScopedLock lock;
    CrALSessionNode* head = global.sessionList;
    CrALSessionNode* node = head->next;
    while (node != head) {
        CrALSessionNode* next = node->next;
        FreeRecord(node->record);
        delete node;
        node = next;
    }
    head->next = head;
    head->previous = head;
    global.openSessionCount = 0;
    return CRAL_OK;
}

extern "C" CrALResult C_ChangeCryptoMapping(uint32_t session, int mappingType, int algorithm, int mode, int padding,
                                            int keyLengthId, int engine)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    const CrALResult valid = CrALValidateMapping(mappingType, algorithm, mode, padding, keyLengthId, engine);
    if (valid != CRAL_OK) {
        return valid;
    }
    CrALSessionRecord* record = CrALFindSession(session);
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    // The arithmetic sum of the five values; values inside their fields give the packed layout.
    const uint32_t word = static_cast<uint32_t>(algorithm) + static_cast<uint32_t>(mode) +
                          static_cast<uint32_t>(padding) + static_cast<uint32_t>(keyLengthId) +
                          static_cast<uint32_t>(engine);
    switch (mappingType) {
    case CRAL_MAPPING_ASYMMETRIC: record->mappings.asymmetric = word; break;
    case CRAL_MAPPING_SYMMETRIC: record->mappings.symmetric = word; break;
    case CRAL_MAPPING_DIGEST: record->mappings.digest = word; break;
    case CRAL_MAPPING_SIGN: record->mappings.sign = word; break;
    case CRAL_MAPPING_VERIFY: record->mappings.verify = word; break;
    default: break;
    }
    return CRAL_OK;
}

extern "C" CrALResult C_ChangeEncryptType(uint32_t session, int type)
{
    if (!CrALGlobal().initialized) {
        return CRAL_NOT_INITIALIZED;
    }
    CrALSessionRecord* record = CrALFindSession(session);
    if (record == nullptr) {
        return CRAL_SESSION_HANDLE_INVALID;
    }
    if (type < 0 || type > 2) {
        return CRAL_INVALID_PARAMETER;
    }
    record->mappings.encryptType = static_cast<uint32_t>(type);
    return CRAL_OK;
}
