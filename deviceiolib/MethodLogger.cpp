#include "deviceiolib/MethodLogger.h"

#include "Cmn/Common/Logger.h"
#include "deviceiolib/DeviceIOConstants.h"

namespace DeviceIOLib {

MethodLogger::MethodLogger(std::string signature)
{
    // The signature is narrow text in the host code page.
    signature_.assignFromMultiByte(signature.c_str());
    VF_LOG(kTraceCategory, 0, u"ENTER: %ts", signature_.data());
}

MethodLogger::~MethodLogger()
{
    VF_LOG(kTraceCategory, 0, u"EXIT: %ts", signature_.data());
}

} // namespace DeviceIOLib
