#pragma once
// The USB layer's shared device record (VUSBDeviceRecord, VUSBDeviceInfoImpl, the misc info
// map). It is defined beside the common USB device-information record, which carries one.
#include "Cmn/Common/VUSBDeviceInfoImpl.h"
