#include "Cmn/Common/VInit.h"

#include <curl/curl.h>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"
#include "CrAL/CrAL.h"

namespace VeltrixFramework {

Common::VCriticalSection VHttpGlobalLock;

namespace Inner {

namespace {

// Held across every Initialize and Uninitialize. Constant-initialised like every framework lock.
Common::VCriticalSection gStartUpLock;

std::uint32_t gReferenceCount = 0;
std::uint32_t gStepCounts[static_cast<std::size_t>(VInitStep::Count)] = {};
std::uint32_t gHttpGlobalCount = 0; // guarded by VHttpGlobalLock

bool StartCrAL() { return C_Initialize() == CRAL_OK; }
void StopCrAL() { C_Finalize(); }

bool StartNothing() { return true; }
void StopNothing() {}

bool StartSNMP()
{
    Common::VScopedLock lock(SNMPSDK2::VSNMPGlobalLock);
    return SNMPSDK2::InitNetSNMP();
}

void StopSNMP()
{
    Common::VScopedLock lock(SNMPSDK2::VSNMPGlobalLock);
    SNMPSDK2::ShutdownNetSNMP();
}

bool HttpGlobalInit()
{
    Common::VScopedLock lock(VHttpGlobalLock);
    return curl_global_init(CURL_GLOBAL_SSL | CURL_GLOBAL_WIN32) == CURLE_OK;
}

void HttpGlobalCleanup()
{
    Common::VScopedLock lock(VHttpGlobalLock);
    curl_global_cleanup();
}

constexpr VInitStepOps kDefaultOps[] = {
    {StartCrAL, StopCrAL},           {StartNothing, StopNothing}, {StartNothing, StopNothing},
    {StartSNMP, StopSNMP},           {StartNothing, StopNothing}, {InitializeHttp, UninitializeHttp},
};

VInitStepOps gStepOps[] = {
    kDefaultOps[0], kDefaultOps[1], kDefaultOps[2], kDefaultOps[3], kDefaultOps[4], kDefaultOps[5],
};

struct FailureMessage {
    std::uint32_t level;
    const char16_t* text;
};

// What DoInitialize logs when a part fails. The "[ERROR] " lines use level 0 like the
// framework's other error lines, so they appear only where TRACE is on for "VF_CMN".
constexpr FailureMessage kFailureMessages[] = {
    {4, u"VInit::DoInitialize: unable to initialize CrAL system"},
    {0, u"[ERROR] VInit::DoInitialize: unable to initialize XML system"},
    {0, u"[ERROR] VInit::DoInitialize: unable to initialize socket system"},
    {0, u"[ERROR] VInit::DoInitialize: unable to initialize SNMP2"},
    {0, u"[ERROR] VInit::DoInitialize: unable to initialize usb"},
    {0, u"[ERROR] VInit::DoInitialize: unable to initialize http"},
};

std::size_t Index(VInitStep step) { return static_cast<std::size_t>(step); }

bool TakeStep(std::size_t index)
{
    std::uint32_t& count = gStepCounts[index];
    ++count;
    if (count == 1 && !gStepOps[index].start()) {
        --count;
        return false;
    }
    return true;
}

void ReleaseStep(std::size_t index)
{
    std::uint32_t& count = gStepCounts[index];
    if (count == 1) {
        gStepOps[index].stop();
    }
    if (count != 0) {
        --count;
    }
}

} // namespace

VInitStepOps DefaultStepOps(VInitStep step) { return kDefaultOps[Index(step)]; }

VInitStepOps SetStepOps(VInitStep step, VInitStepOps ops)
{
    Common::VScopedLock lock(gStartUpLock);
    const VInitStepOps old = gStepOps[Index(step)];
    gStepOps[Index(step)] = ops;
    return old;
}

std::uint32_t ReferenceCount()
{
    Common::VScopedLock lock(gStartUpLock);
    return gReferenceCount;
}

std::uint32_t StepCount(VInitStep step)
{
    Common::VScopedLock lock(gStartUpLock);
    return gStepCounts[Index(step)];
}

std::uint32_t HttpGlobalCount()
{
    Common::VScopedLock lock(VHttpGlobalLock);
    return gHttpGlobalCount;
}

bool InitializeHttp()
{
    Common::VScopedLock lock(VHttpGlobalLock);
    ++gHttpGlobalCount;
    if (gHttpGlobalCount == 1 && !HttpGlobalInit()) {
        --gHttpGlobalCount;
        return false;
    }
    return true;
}

void UninitializeHttp()
{
    Common::VScopedLock lock(VHttpGlobalLock);
    if (gHttpGlobalCount == 1) {
        HttpGlobalCleanup();
    }
    if (gHttpGlobalCount != 0) {
        --gHttpGlobalCount;
    }
}

} // namespace Inner

bool VInit::DoInitialize()
{
    Common::VScopedLock lock(Inner::gStartUpLock);
    constexpr std::size_t count = static_cast<std::size_t>(Inner::VInitStep::Count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!Inner::TakeStep(i)) {
            const Inner::FailureMessage& message = Inner::kFailureMessages[i];
            VF_LOG(u"VF_CMN", message.level, u"%ts", message.text);
            for (std::size_t j = i; j > 0; --j) {
                Inner::ReleaseStep(j - 1);
            }
            return false;
        }
    }
    return true;
}

void VInit::DoUninitialize()
{
    Common::VScopedLock lock(Inner::gStartUpLock);
    for (std::size_t i = static_cast<std::size_t>(Inner::VInitStep::Count); i > 0; --i) {
        Inner::ReleaseStep(i - 1);
    }
}

bool VInit::Initialize()
{
    Common::VScopedLock lock(Inner::gStartUpLock);
    ++Inner::gReferenceCount;
    if (Inner::gReferenceCount >= 2) {
        return true;
    }
    if (!DoInitialize()) {
        --Inner::gReferenceCount;
        return false;
    }
    return true;
}

void VInit::Uninitialize()
{
    Common::VScopedLock lock(Inner::gStartUpLock);
    if (Inner::gReferenceCount == 1) {
        DoUninitialize();
    }
    if (Inner::gReferenceCount != 0) {
        --Inner::gReferenceCount;
    }
}

VInitGuard::~VInitGuard()
{
    if (acquired_) {
        VInit::Uninitialize();
    }
}

bool VInitGuard::acquire()
{
    if (acquired_) {
        return true;
    }
    acquired_ = VInit::Initialize();
    return acquired_;
}

} // namespace VeltrixFramework
