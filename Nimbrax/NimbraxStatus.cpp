#include "Nimbrax/NimbraxStatus.h"

const char* NimbraxStatusName(NimbraxStatus status)
{
    switch (status) {
    case NIMBRAX_OK: return "NIMBRAX_OK";
    case NIMBRAX_ERR_FAILED: return "NIMBRAX_ERR_FAILED";
    case NIMBRAX_ERR_MEMORY: return "NIMBRAX_ERR_MEMORY";
    case NIMBRAX_ERR_NULL: return "NIMBRAX_ERR_NULL";
    case NIMBRAX_ERR_INVALID: return "NIMBRAX_ERR_INVALID";
    case NIMBRAX_ERR_TOO_LONG: return "NIMBRAX_ERR_TOO_LONG";
    case NIMBRAX_ERR_VERIFY: return "NIMBRAX_ERR_VERIFY";
    case NIMBRAX_ERR_NO_INVERSE: return "NIMBRAX_ERR_NO_INVERSE";
    case NIMBRAX_ERR_NEGATIVE: return "NIMBRAX_ERR_NEGATIVE";
    case NIMBRAX_ERR_INFINITY: return "NIMBRAX_ERR_INFINITY";
    case NIMBRAX_ERR_TOO_SMALL: return "NIMBRAX_ERR_TOO_SMALL";
    }
    return "NIMBRAX_UNKNOWN";
}
