#pragma once
// Network values from and to ASCII text, for building test inputs and comparing with expected
// forms ("198.18.0.11", "fe80::b%4" with a numeric scope, "[::1]:161").

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "Cmn/Common/VString.h"
#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"

inline std::string Narrow(const VeltrixFramework::Common::VString& text)
{
    std::string out;
    for (const char16_t* p = text.data(); *p != 0; ++p)
        out += static_cast<char>(*p);
    return out;
}

namespace net_test {

inline std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

inline VeltrixFramework::NetSDK::VIPAddress Address(const std::string& text)
{
    VeltrixFramework::NetSDK::VIPAddress address;
    EXPECT_TRUE(VeltrixFramework::NetSDK::VIPAddress::parse(Wide(text).c_str(), address)) << text;
    return address;
}

inline VeltrixFramework::NetSDK::VEndpoint Endpoint(const std::string& address, std::uint16_t port)
{
    return VeltrixFramework::NetSDK::VEndpoint(Address(address), port);
}

inline std::string Text(const VeltrixFramework::NetSDK::VIPAddress& address)
{
    return Narrow(address.toString());
}

inline std::string Text(const VeltrixFramework::NetSDK::VEndpoint& endpoint)
{
    return Narrow(endpoint.toString());
}

} // namespace net_test
