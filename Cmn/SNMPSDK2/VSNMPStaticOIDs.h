#pragma once
// The constant identifiers that the response handlers and the device information filler ask
// for. They are constant-initialised, so they are ready before any static initialiser of the
// process runs, and nothing changes them afterwards.

#include "Cmn/SNMPSDK2/VSNMPOID.h"

namespace VeltrixFramework::SNMPSDK2 {

struct VSNMPStaticOIDs {
    // 1.3.6.1.2.1.43, the Printer MIB.
    static const VSNMPOID PrinterMIB;
    // The three device-identifier objects, in the order they are asked: the maker's own
    // (under its enterprise prefix 1.3.6.1.4.1.587), another vendor's, and the Printer Working
    // Group's IEEE 1284 identifier. One contiguous array, handed on as (first, 3).
    static const VSNMPOID DeviceId[3];
    // 1.3.6.1.4.1.587.11.5.11.53.33.4.1.2.1, the maker's extended device identifier.
    static const VSNMPOID ExtendedDeviceId;
    // The three serial-number objects: the maker's, prtGeneralSerialNumber, another vendor's.
    static const VSNMPOID SerialNumber[3];
    static const VSNMPOID SysDescr;      // 1.3.6.1.2.1.1.1
    static const VSNMPOID SysName;       // 1.3.6.1.2.1.1.5
    static const VSNMPOID SysLocation;   // 1.3.6.1.2.1.1.6
    static const VSNMPOID IfNumber;      // 1.3.6.1.2.1.2.1
    static const VSNMPOID IfPhysAddress; // 1.3.6.1.2.1.2.2.1.6
    // 1.3.6.1.2.1.25.3.5.1.1, hrPrinterStatus: the column every printer's agent answers, asked
    // by the broadcast search.
    static const VSNMPOID HrPrinterStatus;
};

} // namespace VeltrixFramework::SNMPSDK2
