#pragma once
// Session helpers of the key manager: random bytes for symmetric keys and the key-pair
// generators. Unknown sessions print "Session ID is invalid.\n" and answer
// CRAL_INVALID_PARAMETER.

#include <stdint.h>

#include "CrAL/CrALKeyRecords.h"
#include "CrAL/CrALResult.h"

// Writes ceil(bits / 8) random bytes from the process-wide generator state when the session's
// symmetric engine is 2 or 3; any other engine answers CRAL_ENGINE_INVALID and writes nothing.
// CRAL_FUNCTION_FAILED (output zero-filled) when the generator cannot run.
CrALResult generate_random(uint32_t session, uint32_t bits, uint8_t* output);

// Key pairs of 1024 or 2048 bits (RSA; n, e and d of the modulus length each) or on curve 709
// (EC, ECDH; d, x and y of 20 bytes), written into the record. A pair that cannot be built
// answers CRAL_FUNCTION_FAILED.
CrALResult generate_RSA_keypair(uint32_t session, CrALRSAKeyRecord* record, uint32_t modulusBits);
CrALResult generate_EC_keypair(uint32_t session, uint32_t curveId, CrALECKeyRecord* record);
CrALResult generate_ECDH_keypair(uint32_t session, uint32_t curveId, CrALECKeyRecord* record);

struct NimbraxContainer;

// The 20-byte shared x coordinate of ownPrivate (20 bytes) times peerPublic (x then y, 20 bytes
// each) on the ECDH container's curve. Its checks answer CRAL_INVALID_PARAMETER after a message.
CrALResult generate_ECDH_secret(uint32_t engine, NimbraxContainer* container, const uint8_t* peerPublic,
                                const uint8_t* ownPrivate, uint8_t* output, uint32_t outputSize);

namespace CrALTesting {
// The generator state of generate_random (16 bytes), for tests that check it moves.
uint8_t* RandomGeneratorState();
} // namespace CrALTesting
