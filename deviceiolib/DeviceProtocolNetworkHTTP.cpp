// DeviceProtocolNetwork: the HTTP reads and writes (not built yet).
#include "deviceiolib/DeviceProtocolNetwork.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetCAPXML(VString&) { return DEVICEPROTOCOL_TIMEOUT; }
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSMXML(VString&) { return DEVICEPROTOCOL_TIMEOUT; }
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSCANXML(VString&) { return DEVICEPROTOCOL_TIMEOUT; }
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceImage(VString) { return DEVICEPROTOCOL_TIMEOUT; }

} // namespace DeviceIOLib
