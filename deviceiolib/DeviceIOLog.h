#pragma once
// The library's diagnostic lines: logger "DeviceIOLib", success lines at level 2, failures at
// level 4, each naming its operation as "Class::Operation".

#include "Cmn/Common/Logger.h"
#include "deviceiolib/DeviceIOConstants.h"

#define DEVICEIO_LOG(level, operation, ...)                                                        \
    do {                                                                                           \
        const ::VeltrixFramework::Logger::VLogger deviceIoLogger_ =                                \
            ::VeltrixFramework::Logger::GetLogger(::DeviceIOLib::kLogCategory);                    \
        if (deviceIoLogger_.isEnabled(level)) {                                                    \
            deviceIoLogger_.log((level), "DeviceProtocol", (operation), __LINE__, __VA_ARGS__);    \
        }                                                                                          \
    } while (0)
