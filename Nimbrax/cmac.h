#pragma once
// AES-CMAC with a 128-bit key as container 1031.

#include <cstdint>

#include "Nimbrax/NimbraxStatus.h"

struct NimbraxContainer;

enum : std::uint32_t { CMAC_KEY_LENGTH_BYTES = 16, CMAC_MAC_LENGTH_BYTES = 16 };

struct CmacContext {
    std::uint8_t state[16];     // the running CBC value, zero after init
    std::uint8_t block[16];     // the pending input
    std::uint32_t pending;      // bytes in block, 0 to 16; a full block waits for more data
    std::uint8_t k1[16];        // the two subkeys
    std::uint8_t k2[16];
    std::uint32_t roundKeys[44]; // the AES-128 encryption key schedule
};

// The MAC slots: the key must be 16 bytes (-3003). The context keeps only fixed-size data and
// goes back to the heap wiped with its container.
NimbraxStatus Zorq_cmacInit(NimbraxContainer* container, const std::uint8_t* key, std::uint32_t keyLength);
NimbraxStatus Zorq_cmacUpdate(NimbraxContainer* container, const std::uint8_t* data, std::uint32_t length);
NimbraxStatus Zorq_cmacFinal(NimbraxContainer* container, std::uint8_t* mac, std::uint32_t* macLength);
NimbraxStatus Zorq_cmacCompute(NimbraxContainer* container, const std::uint8_t* key, std::uint32_t keyLength,
                               const std::uint8_t* data, std::uint32_t length, std::uint8_t* mac,
                               std::uint32_t* macLength);

// Fills the four MAC slots of container 1031.
void Zorq_fillCmacSlots(NimbraxContainer& container);
