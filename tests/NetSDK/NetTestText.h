#pragma once
// The ASCII text of an address, endpoint or interface text, for comparing with expected forms.

#include <string>

#include "Cmn/Common/VString.h"

inline std::string Narrow(const VeltrixFramework::Common::VString& text)
{
    std::string out;
    for (const char16_t* p = text.data(); *p != 0; ++p)
        out += static_cast<char>(*p);
    return out;
}
