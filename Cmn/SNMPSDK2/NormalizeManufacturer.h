#pragma once
// Cleans the manufacturer text taken from a device's identifier: a leading maker's name is cut
// to the name alone, a placeholder of 0xFF bytes is dropped, and a missing manufacturer is
// told by the model where the model names its maker unambiguously.

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::SNMPSDK2 {

// Changes manufacturer in place. Searches ignore the case of ASCII letters; a cut keeps the
// device's own letters of the leading name.
void NormalizeManufacturer(const Common::VString& model, Common::VString& manufacturer);

} // namespace VeltrixFramework::SNMPSDK2
