#pragma once
// The scope tracer of the device operations: "ENTER: <signature>" when a traced operation
// starts and "EXIT: <signature>" when it leaves, on every path, at level 0 (TRACE) of the
// logger "Quellmon". A logger without TRACE enabled writes nothing; tracing never changes a
// result.

#include <string>

#include "Cmn/Common/VString.h"

namespace DeviceIOLib {

class MethodLogger {
public:
    // signature: the operation's result type, class, name and parameter types.
    explicit MethodLogger(std::string signature);
    ~MethodLogger();
    MethodLogger(const MethodLogger&) = delete;
    MethodLogger& operator=(const MethodLogger&) = delete;

private:
    VeltrixFramework::Common::VString signature_;
};

} // namespace DeviceIOLib
