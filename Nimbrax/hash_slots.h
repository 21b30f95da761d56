#pragma once
// The four hash slots of a digest container and their filler, generated from the digest's core
// (Zorq_<Core>Init, Zorq_<Core>Update, Zorq_<Core>Final). Every slot answers -3002 for a missing
// container, cell or context; update also for null data with a length, final and digest also for
// a null digest output. hashDigest starts with an init, so data already in the context is ignored.

#include "Nimbrax/NimbraxContainer.h"

#define NIMBRAX_HASH_SLOTS(lower, Core, Context)                                                          \
    NimbraxStatus Zorq_##lower##HashInit(NimbraxContainer* container)                                     \
    {                                                                                                     \
        auto* context = static_cast<Context*>(NimbraxContext(container));                                 \
        if (context == nullptr)                                                                           \
            return NIMBRAX_ERR_NULL;                                                                      \
        return Zorq_##Core##Init(context);                                                                \
    }                                                                                                     \
    NimbraxStatus Zorq_##lower##HashUpdate(NimbraxContainer* container, const std::uint8_t* data,         \
                                           std::uint32_t length)                                          \
    {                                                                                                     \
        auto* context = static_cast<Context*>(NimbraxContext(container));                                 \
        if (context == nullptr || (data == nullptr && length != 0))                                       \
            return NIMBRAX_ERR_NULL;                                                                      \
        return Zorq_##Core##Update(context, data, length);                                                \
    }                                                                                                     \
    NimbraxStatus Zorq_##lower##HashFinal(NimbraxContainer* container, std::uint8_t* digest)              \
    {                                                                                                     \
        auto* context = static_cast<Context*>(NimbraxContext(container));                                 \
        if (context == nullptr || digest == nullptr)                                                      \
            return NIMBRAX_ERR_NULL;                                                                      \
        return Zorq_##Core##Final(context, digest);                                                       \
    }                                                                                                     \
    NimbraxStatus Zorq_##lower##HashDigest(NimbraxContainer* container, const std::uint8_t* data,         \
                                           std::uint32_t length, std::uint8_t* digest)                    \
    {                                                                                                     \
        auto* context = static_cast<Context*>(NimbraxContext(container));                                 \
        if (context == nullptr || digest == nullptr || (data == nullptr && length != 0))                  \
            return NIMBRAX_ERR_NULL;                                                                      \
        Zorq_##Core##Init(context);                                                                       \
        Zorq_##Core##Update(context, data, length);                                                       \
        return Zorq_##Core##Final(context, digest);                                                       \
    }                                                                                                     \
    void Zorq_fill##Core##Slots(NimbraxContainer& container)                                              \
    {                                                                                                     \
        container.hashInit = Zorq_##lower##HashInit;                                                      \
        container.hashUpdate = Zorq_##lower##HashUpdate;                                                  \
        container.hashFinal = Zorq_##lower##HashFinal;                                                    \
        container.hashDigest = Zorq_##lower##HashDigest;                                                  \
    }
