/*
 * Maps a result code to the name of its constant; the names are string literals, so the pointer
 * stays valid and must not be freed.
 */
#include "deviceiolib/DeviceProtocolResult.h"

namespace DeviceIOLib {

const char* DeviceProtocolResultName(DEVICEPROTOCOL_RESULT result) noexcept
{
    switch (result) {
    case DEVICEPROTOCOL_SUCCESS:
        return "DEVICEPROTOCOL_SUCCESS";
    case DEVICEPROTOCOL_FAILED:
        return "DEVICEPROTOCOL_FAILED";
    case DEVICEPROTOCOL_TIMEOUT:
        return "DEVICEPROTOCOL_TIMEOUT";
    case DEVICEPROTOCOL_INVALID_DATA:
        return "DEVICEPROTOCOL_INVALID_DATA";
    }
    return "DEVICEPROTOCOL_UNKNOWN";
}

} // namespace DeviceIOLib
