#pragma once
// VSP: the framework's counted pointer. The count lives in a control block beside the object;
// copies of one VSP may be made and dropped on several threads at once, and the last one
// deletes the object, then the block. The object itself is not guarded: whoever shares it
// across threads guards it with a lock of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Cmn/Common/VNoncopyable.h"

namespace VeltrixFramework::Common {

class VSPCountedBase : public VNoncopyable {
public:
    VSPCountedBase() noexcept : useCount_(1), weakCount_(1) {}
    virtual ~VSPCountedBase() = default;

    // Destroys the owned object.
    virtual void dispose() noexcept = 0;

    void addRef() noexcept { useCount_.fetch_add(1, std::memory_order_relaxed); }

    // Drops one use. The last use disposes of the object, then of the block itself. The weak
    // count stands for the users as a group, so only the last use release ever lowers it.
    void release() noexcept
    {
        if (useCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            dispose();
            if (weakCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                delete this;
            }
        }
    }

    std::uint32_t useCount() const noexcept { return useCount_.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> useCount_;
    std::atomic<std::uint32_t> weakCount_;
};

template <class T>
class VSPCountedImpl final : public VSPCountedBase {
public:
    explicit VSPCountedImpl(T* object) noexcept : object_(object) {}

    void dispose() noexcept override
    {
        // Deleted through the type it was adopted with, so a class without a virtual
        // destructor is destroyed correctly too.
        delete object_;
        object_ = nullptr;
    }

private:
    T* object_;
};

template <class T>
class VSP {
public:
    constexpr VSP() noexcept : pointer_(nullptr), block_(nullptr) {}
    constexpr VSP(std::nullptr_t) noexcept : pointer_(nullptr), block_(nullptr) {}

    // Adopts object. Null gives an empty VSP. When the control block cannot be allocated the
    // object is deleted and the VSP is empty. Never adopt one object twice: each adoption
    // makes a block of its own.
    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    explicit VSP(Y* object) noexcept : pointer_(nullptr), block_(nullptr)
    {
        if (object == nullptr) {
            return;
        }
        VSPCountedBase* block = new (std::nothrow) VSPCountedImpl<Y>(object);
        if (block == nullptr) {
            delete object;
            return;
        }
        pointer_ = object;
        block_ = block;
    }

    VSP(const VSP& other) noexcept : pointer_(other.pointer_), block_(other.block_)
    {
        if (block_ != nullptr) {
            block_->addRef();
        }
    }

    // A VSP of a derived class converts to a VSP of its base; both share one block.
    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    VSP(const VSP<Y>& other) noexcept : pointer_(other.pointer_), block_(other.block_)
    {
        if (block_ != nullptr) {
            block_->addRef();
        }
    }

    VSP(VSP&& other) noexcept : pointer_(other.pointer_), block_(other.block_)
    {
        other.pointer_ = nullptr;
        other.block_ = nullptr;
    }

    ~VSP() { reset(); }

    // The new block gains its reference before the old one is released, so assigning a VSP
    // to itself (or to a copy of itself) leaves the count unchanged.
    VSP& operator=(const VSP& other) noexcept
    {
        assignFrom(other.pointer_, other.block_);
        return *this;
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    VSP& operator=(const VSP<Y>& other) noexcept
    {
        assignFrom(other.pointer_, other.block_);
        return *this;
    }

    VSP& operator=(VSP&& other) noexcept
    {
        if (this != &other) {
            VSPCountedBase* old = block_;
            pointer_ = other.pointer_;
            block_ = other.block_;
            other.pointer_ = nullptr;
            other.block_ = nullptr;
            if (old != nullptr) {
                old->release();
            }
        }
        return *this;
    }

    // Releases the object; the VSP is then empty.
    void reset() noexcept
    {
        VSPCountedBase* old = block_;
        pointer_ = nullptr;
        block_ = nullptr;
        if (old != nullptr) {
            old->release();
        }
    }

    T* get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    T& operator*() const noexcept { return *pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }
    bool isEmpty() const noexcept { return pointer_ == nullptr; }

    // The number of VSP values sharing the object; 0 for an empty VSP.
    std::uint32_t useCount() const noexcept { return block_ != nullptr ? block_->useCount() : 0; }

    template <class Y>
    bool operator==(const VSP<Y>& other) const noexcept { return pointer_ == other.get(); }
    bool operator==(std::nullptr_t) const noexcept { return pointer_ == nullptr; }

private:
    template <class Y>
    friend class VSP;

    void assignFrom(T* pointer, VSPCountedBase* block) noexcept
    {
        if (block != nullptr) {
            block->addRef();
        }
        VSPCountedBase* old = block_;
        pointer_ = pointer;
        block_ = block;
        if (old != nullptr) {
            old->release();
        }
    }

    T* pointer_;
    VSPCountedBase* block_;
};

} // namespace VeltrixFramework::Common
