#pragma once
// COM apartments: each thread keeps a count of its initialisations and the apartment mode the
// first one chose. Objects that need COM (DOM documents, firewall objects) refuse to be created
// while the calling thread's count is 0, as a thread that never initialised COM would see.
// Results are COM results (HRESULTs) in their Windows numbering.

#include <cstdint>
#include <stdexcept>

namespace Platform {

using HResult = std::int32_t;

inline constexpr HResult S_Ok = 0;
inline constexpr HResult S_False = 1;                                          // already initialised
inline constexpr HResult RPC_E_ChangedMode = static_cast<HResult>(0x80010106); // other mode asked
inline constexpr HResult CO_E_NotInitialized = static_cast<HResult>(0x800401F0);
inline constexpr HResult E_Unexpected = static_cast<HResult>(0x8000FFFF);
inline constexpr HResult E_OutOfMemory = static_cast<HResult>(0x8007000E);
inline constexpr HResult E_InvalidArg = static_cast<HResult>(0x80070057);
inline constexpr HResult E_Fail = static_cast<HResult>(0x80004005);

enum class ComApartmentMode { None, SingleThreaded, MultiThreaded };

// Initialises COM on the calling thread. The first call chooses the mode and answers S_Ok; a
// later call with the same mode adds one to the count and answers S_False; a call asking for
// the other mode changes nothing and answers RPC_E_ChangedMode.
HResult ComInitialize(ComApartmentMode mode) noexcept;

// Gives back one initialisation of the calling thread; the last one leaves the apartment.
// Without a count it does nothing.
void ComUninitialize() noexcept;

// The calling thread's count and mode (None while the count is 0).
unsigned ComApartmentCount() noexcept;
ComApartmentMode ComApartmentModeOfThread() noexcept;

// The exception that COM wrapper classes raise for a failing call.
class ComError : public std::runtime_error {
public:
    explicit ComError(HResult result);
    HResult result() const noexcept { return result_; }

private:
    HResult result_;
};

} // namespace Platform
