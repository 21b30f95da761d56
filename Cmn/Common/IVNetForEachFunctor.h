#pragma once
// The sink of a network discovery: called once per device found, on the searching thread,
// with the record lent for the call. An implementation copies what it keeps. The discovery
// ignores the answer.

#include "Cmn/Common/VNetDeviceInfo.h"

namespace VeltrixFramework::DiscoverySDK {

class IVNetForEachFunctor {
public:
    virtual ~IVNetForEachFunctor() = default;
    virtual bool operator()(const Common::Net::VNetDeviceInfo& device) = 0;
};

} // namespace VeltrixFramework::DiscoverySDK
