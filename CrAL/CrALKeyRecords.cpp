#include "CrAL/CrALKeyRecords.h"

#include <endian.h>

namespace {

// Host order to big-endian and back are the same swap (or nothing on a big-endian host).
uint32_t SwapWire(uint32_t value)
{
    return htobe32(value);
}

} // namespace

void CrALRSAKeyRecordSwapWire(CrALRSAKeyRecord* record)
{
    if (record == nullptr) {
        return;
    }
    record->keyHandle = SwapWire(record->keyHandle);
    record->attributes = SwapWire(record->attributes);
    for (CrALRSAKeyValue& value : record->values) {
        value.length = SwapWire(value.length);
    }
}

void CrALECKeyRecordSwapWire(CrALECKeyRecord* record)
{
    if (record == nullptr) {
        return;
    }
    record->keyHandle = SwapWire(record->keyHandle);
    record->attributes = SwapWire(record->attributes);
    record->curveId = SwapWire(record->curveId);
    record->d.length = SwapWire(record->d.length);
    record->x.length = SwapWire(record->x.length);
    record->y.length = SwapWire(record->y.length);
}
