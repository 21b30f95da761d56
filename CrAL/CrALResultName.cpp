#include "CrAL/CrALResultName.h"

const char16_t* CrALResultName(CrALResult code)
{
    switch (code) {
    case CRAL_OK: return u"Ok";
    case CRAL_FUNCTION_FAILED: return u"Function failed";
    case CRAL_FUNCTION_NOT_SUPPORTED: return u"Function not supported";
    case CRAL_PADDING_INVALID: return u"Padding is invalid";
    case CRAL_ALGORITHM_INVALID: return u"Algorithm is invalid";
    case CRAL_ENGINE_INVALID: return u"Engine is invalid";
    case CRAL_SYMMETRIC_MODE_INVALID: return u"Symmetric mode is invalid";
    case CRAL_KEY_SIZE_INVALID: return u"Key size is invalid";
    case CRAL_MAPPING_TABLE_INVALID: return u"Mapping table is invalid";
    case CRAL_KMM_INVALID: return u"KMM is invalid";
    case CRAL_KEY_INVALID: return u"Key is invalid";
    case CRAL_OPERATION_ACTIVE: return u"Operation is active";
    case CRAL_OPERATION_NOT_INITIALIZED: return u"Operation not initialized";
    case CRAL_TOO_MANY_OPEN_SESSIONS: return u"Too many open sessions";
    case CRAL_SESSION_HANDLE_INVALID: return u"Session handle is invalid";
    case CRAL_NOT_INITIALIZED: return u"CrAL not initialized";
    case CRAL_ALREADY_INITIALIZED: return u"CrAL already initialized";
    case CRAL_INVALID_PARAMETER: return u"Invalid parameter";
    default: return u"unknown";
    }
}
