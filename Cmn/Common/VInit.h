#pragma once
// The framework start-up. VInit starts the framework's global parts on first use and stops
// them on last release, with one process-wide reference count and one count per part, so any
// number of users may take and give back references in any nesting. The parts, in start order:
//
//   1 CrAL system    the crypto layer's C interface (C_Initialize / C_Finalize)
//   2 XML system     nothing to start; counted only
//   3 socket system  nothing to start on this host (sockets need no start-up); counted only
//   4 SNMP2          Net-SNMP, started and stopped under VSNMPGlobalLock
//   5 usb            nothing to start; counted only
//   6 http           libcurl's global state, under VHttpGlobalLock, with a count of its own
//
// A failing part stops the parts started before it in reverse order, and the call answers
// false with every count as it was. Nothing is started when the library loads; since some
// users never give their reference back, the framework in practice stays started until the
// process ends.
//
// Initialize and Uninitialize hold one process-wide lock for their whole run, so concurrent
// callers never see a part as started before it is, and no part is started or stopped twice at
// once. Lock order: the start-up lock, then VSNMPGlobalLock or VHttpGlobalLock.
//
// The implementation starts the SNMP library and the crypto layer, so it is built above them,
// in the library vf_init (Win/Common): link vf_init to use VInit.

#include <cstdint>

#include "Cmn/Common/VCriticalSection.h"

namespace VeltrixFramework {

class VInit {
public:
    // Takes one reference, starting the framework on the first. False when a part could not
    // be started; the reference is then not taken.
    static bool Initialize();
    // Gives one reference back, stopping the framework on the last. Without a reference
    // taken it does nothing.
    static void Uninitialize();

    // Start and stop all parts, without the reference count (callers hold the start-up lock).
    static bool DoInitialize();
    static void DoUninitialize();
};

// Holds one framework reference for the life of an object, once acquire succeeded.
class VInitGuard {
public:
    VInitGuard() noexcept = default;
    ~VInitGuard();
    VInitGuard(const VInitGuard&) = delete;
    VInitGuard& operator=(const VInitGuard&) = delete;

    // Takes the reference (VInit::Initialize) unless the guard holds one already, and answers
    // whether it holds one now.
    bool acquire();
    bool isAcquired() const noexcept { return acquired_; }

private:
    bool acquired_ = false;
};

// Serialises libcurl's global start-up and clean-up.
extern Common::VCriticalSection VHttpGlobalLock;

namespace Inner {

// The parts of the start-up, in start order.
enum class VInitStep : std::uint32_t { CrAL = 0, Xml, Socket, SNMP2, Usb, Http, Count };

// How a part starts (true: started) and stops.
struct VInitStepOps {
    bool (*start)();
    void (*stop)();
};

// The start and stop that a part uses by default.
VInitStepOps DefaultStepOps(VInitStep step);
// Replaces a part's start and stop, for tests that watch or fail a part; answers the ones it
// replaced. Call it only while no start-up runs.
VInitStepOps SetStepOps(VInitStep step, VInitStepOps ops);

// The process-wide reference count, a part's count, and libcurl's own start-up count.
std::uint32_t ReferenceCount();
std::uint32_t StepCount(VInitStep step);
std::uint32_t HttpGlobalCount();

// The http part: libcurl's global start-up, counted on its own (curl_global_init on the
// first, curl_global_cleanup on the last), under VHttpGlobalLock.
bool InitializeHttp();
void UninitializeHttp();

} // namespace Inner

} // namespace VeltrixFramework
