#include "CrAL/KeyManagerRecords.h"

#include <string.h>

#include "CrAL/KeyManager.h"
#include "CrAL/KeyManagerAES.h"
#include "CrAL/KeyManagerDatabase.h"

namespace {

constexpr uint32_t kRSAValueStride = sizeof(CrALRSAKeyValue);
constexpr uint32_t kECValueStride = sizeof(CrALECKeyValue);
static_assert(kRSAValueStride == 516 && kECValueStride == 76, "value layout");
static_assert(offsetof(CrALSymmetricKeyRecord, length) == 8, "symmetric layout");

constexpr KMMRecordLayout symmetricLayout(const char* name, uint32_t room)
{
    return KMMRecordLayout{name, 2, 1, {{8, room, true}}, sizeof(CrALSymmetricKeyRecord)};
}

constexpr KMMRecordLayout kAESLayout = symmetricLayout("AES", 32);
constexpr KMMRecordLayout kARIALayout = symmetricLayout("ARIA", 32);
constexpr KMMRecordLayout kDESLayout = symmetricLayout("DES", 8);
constexpr KMMRecordLayout kTDESLayout = symmetricLayout("TDES", 24);
constexpr KMMRecordLayout kRC4Layout = symmetricLayout("RC4", 16);

constexpr KMMRecordLayout kRSALayout = {"RSA",
                                        2,
                                        8,
                                        {{8 + 0 * kRSAValueStride, 512, true},
                                         {8 + 1 * kRSAValueStride, 512, false},
                                         {8 + 2 * kRSAValueStride, 512, false},
                                         {8 + 3 * kRSAValueStride, 512, true},
                                         {8 + 4 * kRSAValueStride, 512, true},
                                         {8 + 5 * kRSAValueStride, 512, true},
                                         {8 + 6 * kRSAValueStride, 512, true},
                                         {8 + 7 * kRSAValueStride, 512, true}},
                                        sizeof(CrALRSAKeyRecord)};

constexpr KMMRecordLayout kECLayout = {"EC",
                                       3,
                                       3,
                                       {{12 + 0 * kECValueStride, 72, true},
                                        {12 + 1 * kECValueStride, 72, false},
                                        {12 + 2 * kECValueStride, 72, false}},
                                       sizeof(CrALECKeyRecord)};

constexpr KMMRecordLayout kThreeValueRSALayout = {"RSA3",
                                                  2,
                                                  3,
                                                  {{8 + 0 * kRSAValueStride, 512, true},
                                                   {8 + 1 * kRSAValueStride, 512, false},
                                                   {8 + 2 * kRSAValueStride, 512, false}},
                                                  sizeof(KMMThreeValueRSAKeyRecord)};

static_assert(sizeof(KMMThreeValueRSAKeyRecord) == 8 + 3 * kRSAValueStride, "three-value layout");

uint32_t gGeneratorState = 0;
uint8_t gRandomBlock[KMM_RANDOM_BLOCK_BYTES];

uint32_t readField(const void* record, uint32_t offset)
{
    uint32_t value;
    memcpy(&value, static_cast<const uint8_t*>(record) + offset, 4);
    return value;
}

void writeField(void* record, uint32_t offset, uint32_t value)
{
    memcpy(static_cast<uint8_t*>(record) + offset, &value, 4);
}

uint8_t* fieldBytes(void* record, const KMMValueSlot& slot)
{
    return static_cast<uint8_t*>(record) + slot.offset + 4;
}

const uint8_t* fieldBytes(const void* record, const KMMValueSlot& slot)
{
    return static_cast<const uint8_t*>(record) + slot.offset + 4;
}

uint32_t roundUp8(uint32_t length) { return (length + 7) & ~7u; }

bool isECLayout(const KMMRecordLayout* layout) { return layout->headerWords == 3; }
bool isSymmetricLayout(const KMMRecordLayout* layout) { return layout->valueCount == 1; }

bool valueInPart(const KMMRecordLayout* layout, uint32_t index, KMMKeyPart part)
{
    if (part == KMM_WHOLE_KEY || isSymmetricLayout(layout)) {
        return true;
    }
    if (isECLayout(layout)) {
        return part == KMM_PUBLIC_PART ? index >= 1 : index == 0;
    }
    // RSA: the public part is e and n; the private part keeps n with d and the further values.
    return part == KMM_PUBLIC_PART ? (index == 1 || index == 2) : index != 1;
}

// A cursor over a form being read; every take checks the bytes are there.
struct Reader {
    const uint8_t* data;
    uint32_t length;
    uint32_t position;

    bool take(uint32_t count, const uint8_t** bytes)
    {
        if (count > length - position) {
            return false;
        }
        *bytes = data + position;
        position += count;
        return true;
    }
    bool takeWord(uint32_t* value)
    {
        const uint8_t* bytes;
        if (!take(4, &bytes)) {
            return false;
        }
        *value = KMM_getLittleEndian(bytes);
        return true;
    }
};

} // namespace

const KMMRecordLayout* KMM_recordLayout(uint32_t algorithmBits)
{
    switch (algorithmBits) {
    case KMM_ALG_AES:
        return &kAESLayout;
    case KMM_ALG_ARIA:
        return &kARIALayout;
    case KMM_ALG_DES:
        return &kDESLayout;
    case KMM_ALG_TDES:
        return &kTDESLayout;
    case KMM_ALG_RC4:
        return &kRC4Layout;
    case KMM_ALG_RSA:
        return &kRSALayout;
    case KMM_ALG_EC:
    case KMM_ALG_ECDH:
        return &kECLayout;
    default:
        return nullptr;
    }
}

const KMMRecordLayout* KMM_threeValueRSALayout(void) { return &kThreeValueRSALayout; }

bool KMM_recordFits(const KMMRecordLayout* layout, const void* record)
{
    for (uint32_t i = 0; i < layout->valueCount; ++i) {
        if (readField(record, layout->values[i].offset) > layout->values[i].fieldSize) {
            return false;
        }
    }
    return true;
}

uint32_t KMM_layoutSerializedSize(const KMMRecordLayout* layout, const void* record, bool wrapped)
{
    if (layout == nullptr || record == nullptr || !KMM_recordFits(layout, record)) {
        return 0;
    }
    uint32_t size = 4 * layout->headerWords;
    for (uint32_t i = 0; i < layout->valueCount; ++i) {
        const KMMValueSlot& slot = layout->values[i];
        const uint32_t length = readField(record, slot.offset);
        size += wrapped && slot.wrapped ? 8 + KMM_wrappedLength(length) : 4 + length;
    }
    return size;
}

uint32_t KMM_layoutSerialize(const KMMRecordLayout* layout, const void* record, bool wrapped,
                             const KMMAESKey* schedule, uint8_t* output)
{
    const uint32_t size = KMM_layoutSerializedSize(layout, record, wrapped);
    if (size == 0 || output == nullptr || (wrapped && schedule == nullptr)) {
        return 0;
    }
    uint8_t* out = output;
    for (uint32_t i = 0; i < layout->headerWords; ++i) {
        KMM_putLittleEndian(out, readField(record, 4 * i));
        out += 4;
    }
    for (uint32_t i = 0; i < layout->valueCount; ++i) {
        const KMMValueSlot& slot = layout->values[i];
        const uint32_t length = readField(record, slot.offset);
        KMM_putLittleEndian(out, length);
        out += 4;
        if (wrapped && slot.wrapped) {
            const uint32_t w = KMM_wrappedLength(length);
            KMM_putLittleEndian(out, w);
            out += 4;
            if (length == 0) {
                memset(out, 0, 8);
            } else {
                KMM_AES_wrapKey(schedule, nullptr, out, fieldBytes(record, slot), roundUp8(length));
            }
            out += w;
        } else {
            memcpy(out, fieldBytes(record, slot), length);
            out += length;
        }
    }
    return size;
}

int KMM_layoutDeserialize(const KMMRecordLayout* layout, void* record, bool wrapped, const KMMAESKey* schedule,
                          const uint8_t* input, uint32_t inputLength, uint32_t* size)
{
    if (layout == nullptr || record == nullptr || input == nullptr || size == nullptr ||
        (wrapped && schedule == nullptr)) {
        return KMM_INVALID_ARGUMENT;
    }
    Reader reader{input, inputLength, 0};
    for (uint32_t i = 0; i < layout->headerWords; ++i) {
        uint32_t value;
        if (!reader.takeWord(&value)) {
            return KMM_MALFORMED_KEY_FILE;
        }
        writeField(record, 4 * i, value);
    }
    int status = KMM_OK;
    for (uint32_t i = 0; i < layout->valueCount; ++i) {
        const KMMValueSlot& slot = layout->values[i];
        uint32_t length;
        if (!reader.takeWord(&length) || length > slot.fieldSize) {
            return KMM_MALFORMED_KEY_FILE;
        }
        writeField(record, slot.offset, length);
        const uint8_t* bytes;
        if (wrapped && slot.wrapped) {
            uint32_t w;
            if (!reader.takeWord(&w) || w != KMM_wrappedLength(length) || !reader.take(w, &bytes)) {
                return KMM_MALFORMED_KEY_FILE;
            }
            if (length > 0 && KMM_AES_unwrapKey(schedule, nullptr, fieldBytes(record, slot), bytes, w) <= 0) {
                status = KMM_INTEGRITY_FAILED;
            }
        } else {
            if (!reader.take(length, &bytes)) {
                return KMM_MALFORMED_KEY_FILE;
            }
            memcpy(fieldBytes(record, slot), bytes, length);
        }
    }
    *size = reader.position;
    return status;
}

uint32_t KMM_serializeKey(KMMDatabase* database, uint32_t algorithmBits, const void* record, uint32_t storeFlags,
                          uint8_t* output)
{
    const bool wrapped = (storeFlags & KMM_WRAPPED) != 0;
    if (wrapped && database == nullptr) {
        return 0;
    }
    return KMM_layoutSerialize(KMM_recordLayout(algorithmBits), record, wrapped,
                               wrapped ? database->keySchedule : nullptr, output);
}

int KMM_deserializeKey(KMMDatabase* database, uint32_t algorithmBits, void* record, uint32_t storeFlags,
                       const uint8_t* input, uint32_t inputLength, uint32_t* size)
{
    const KMMRecordLayout* layout = KMM_recordLayout(algorithmBits);
    if (layout == nullptr) {
        if (size != nullptr) {
            *size = 0;
        }
        return KMM_OK;
    }
    const bool wrapped = (storeFlags & KMM_WRAPPED) != 0;
    if (wrapped && database == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    return KMM_layoutDeserialize(layout, record, wrapped, wrapped ? database->keySchedule : nullptr, input,
                                 inputLength, size);
}

uint32_t KMM_serializedSize(uint32_t algorithmBits, const void* record, uint32_t storeFlags)
{
    return KMM_layoutSerializedSize(KMM_recordLayout(algorithmBits), record, (storeFlags & KMM_WRAPPED) != 0);
}

int KMM_maskKey(const KMMRecordLayout* layout, const void* record, void* pad, void* masked)
{
    if (layout == nullptr || record == nullptr || pad == nullptr || masked == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    if (!KMM_recordFits(layout, record)) {
        return KMM_INVALID_ARGUMENT;
    }
    for (uint32_t i = 0; i < layout->headerWords; ++i) {
        writeField(pad, 4 * i, readField(record, 4 * i));
        writeField(masked, 4 * i, readField(record, 4 * i));
    }
    for (uint32_t i = 0; i < layout->valueCount; ++i) {
        const KMMValueSlot& slot = layout->values[i];
        const uint32_t length = readField(record, slot.offset);
        writeField(pad, slot.offset, length);
        writeField(masked, slot.offset, length);
        KMM_maskBytes(fieldBytes(pad, slot), fieldBytes(masked, slot), fieldBytes(record, slot), length);
    }
    return KMM_OK;
}

int KMM_unmaskKey(const KMMRecordLayout* layout, void* record, const void* pad, const void* masked)
{
    if (layout == nullptr || record == nullptr || pad == nullptr || masked == nullptr) {
        return KMM_INVALID_ARGUMENT;
    }
    for (uint32_t i = 0; i < layout->headerWords; ++i) {
        const uint32_t value = readField(pad, 4 * i);
        if (value != readField(masked, 4 * i)) {
            return KMM_MASK_MISMATCH;
        }
        writeField(record, 4 * i, value);
    }
    for (uint32_t i = 0; i < layout->valueCount; ++i) {
        const KMMValueSlot& slot = layout->values[i];
        const uint32_t length = readField(pad, slot.offset);
        if (length != readField(masked, slot.offset)) {
            return KMM_MASK_MISMATCH;
        }
        if (length > slot.fieldSize) {
            return KMM_INVALID_ARGUMENT;
        }
        writeField(record, slot.offset, length);
        KMM_xorBytes(fieldBytes(record, slot), fieldBytes(pad, slot), fieldBytes(masked, slot), length);
    }
    return KMM_OK;
}

void KMM_copyKey(const KMMRecordLayout* layout, void* destination, const void* source, KMMKeyPart part)
{
    if (layout == nullptr || destination == nullptr || source == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < layout->headerWords; ++i) {
        writeField(destination, 4 * i, readField(source, 4 * i));
    }
    for (uint32_t i = 0; i < layout->valueCount; ++i) {
        if (!valueInPart(layout, i, part)) {
            continue;
        }
        const KMMValueSlot& slot = layout->values[i];
        uint32_t length = readField(source, slot.offset);
        writeField(destination, slot.offset, length);
        if (length > slot.fieldSize) {
            length = slot.fieldSize;
        }
        memcpy(fieldBytes(destination, slot), fieldBytes(source, slot), length);
    }
}

int KMM_compareKey(const KMMRecordLayout* layout, const void* first, const void* second)
{
    if (layout == nullptr || first == nullptr || second == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < layout->headerWords; ++i) {
        if (readField(first, 4 * i) != readField(second, 4 * i)) {
            return 0;
        }
    }
    for (uint32_t i = 0; i < layout->valueCount; ++i) {
        const KMMValueSlot& slot = layout->values[i];
        uint32_t length = readField(first, slot.offset);
        if (length != readField(second, slot.offset)) {
            return 0;
        }
        if (length > slot.fieldSize) {
            length = slot.fieldSize;
        }
        if (memcmp(fieldBytes(first, slot), fieldBytes(second, slot), length) != 0) {
            return 0;
        }
    }
    return 1;
}

uint32_t KMM_generatorStep(void)
{
    gGeneratorState = gGeneratorState * 1103515245u + 12345u;
    return gGeneratorState;
}

void KMM_setGeneratorState(uint32_t state) { gGeneratorState = state; }

uint32_t KMM_generatorState(void) { return gGeneratorState; }

void KMM_maskBytes(uint8_t* pad, uint8_t* masked, const uint8_t* source, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t p = static_cast<uint8_t>(KMM_generatorStep());
        pad[i] = p;
        masked[i] = static_cast<uint8_t>(p ^ source[i]);
    }
}

void KMM_xorBytes(uint8_t* output, const uint8_t* pad, const uint8_t* masked, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        output[i] = static_cast<uint8_t>(pad[i] ^ masked[i]);
    }
}

uint8_t* KMM_randomBlock(void) { return gRandomBlock; }

void KMM_wipe(void* bytes, size_t length)
{
    if (bytes == nullptr) {
        return;
    }
    volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        p[i] = 0xCC;
    }
}
