#pragma once
// One variable binding: the object identifier (its name) and its value.

#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace VeltrixFramework::SNMPSDK2 {

struct VSNMPVarBind {
    VSNMPVarBind() = default;
    VSNMPVarBind(const VSNMPOID& name_, const VSNMPVariable& value_) : name(name_), value(value_) {}

    // Declared in this order so the value is destroyed before the identifier.
    VSNMPOID name;
    VSNMPVariable value;
};

} // namespace VeltrixFramework::SNMPSDK2
