#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"

#include <cstdint>

namespace VeltrixFramework::SNMPSDK2 {

namespace {

template <std::size_t N>
constexpr std::uint32_t CountOf(const std::uint32_t (&)[N])
{
    return static_cast<std::uint32_t>(N);
}

constexpr std::uint32_t kPrinterMIB[] = {1, 3, 6, 1, 2, 1, 43};
constexpr std::uint32_t kDeviceIdMaker[] = {1, 3, 6, 1, 4, 1, 587, 11, 5, 1, 1, 1, 26};
constexpr std::uint32_t kDeviceIdOtherVendor[] = {1, 3, 6, 1, 4, 1, 11, 2, 3, 9, 1, 1, 7};
constexpr std::uint32_t kDeviceIdPwg[] = {1, 3, 6, 1, 4, 1, 2699, 1, 2, 1, 2, 1, 1, 3};
constexpr std::uint32_t kExtendedDeviceId[] = {1, 3, 6, 1, 4, 1, 587, 11, 5, 11, 53, 33, 4, 1, 2, 1};
constexpr std::uint32_t kSerialMaker[] = {1, 3, 6, 1, 4, 1, 587, 11, 5, 1, 1, 1, 4};
constexpr std::uint32_t kSerialPrinterMIB[] = {1, 3, 6, 1, 2, 1, 43, 5, 1, 1, 17};
constexpr std::uint32_t kSerialOtherVendor[] = {1, 3, 6, 1, 4, 1, 11, 2, 3, 9, 4, 2, 1, 1, 3, 3};
constexpr std::uint32_t kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1};
constexpr std::uint32_t kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5};
constexpr std::uint32_t kSysLocation[] = {1, 3, 6, 1, 2, 1, 1, 6};
constexpr std::uint32_t kIfNumber[] = {1, 3, 6, 1, 2, 1, 2, 1};
constexpr std::uint32_t kIfPhysAddress[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 6};
constexpr std::uint32_t kHrPrinterStatus[] = {1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 1};

} // namespace

#define TALVEX_STATIC_OID(array) {array, CountOf(array)}

constinit const VSNMPOID VSNMPStaticOIDs::PrinterMIB = TALVEX_STATIC_OID(kPrinterMIB);
constinit const VSNMPOID VSNMPStaticOIDs::DeviceId[3] = {
    TALVEX_STATIC_OID(kDeviceIdMaker),
    TALVEX_STATIC_OID(kDeviceIdOtherVendor),
    TALVEX_STATIC_OID(kDeviceIdPwg),
};
constinit const VSNMPOID VSNMPStaticOIDs::ExtendedDeviceId = TALVEX_STATIC_OID(kExtendedDeviceId);
constinit const VSNMPOID VSNMPStaticOIDs::SerialNumber[3] = {
    TALVEX_STATIC_OID(kSerialMaker),
    TALVEX_STATIC_OID(kSerialPrinterMIB),
    TALVEX_STATIC_OID(kSerialOtherVendor),
};
constinit const VSNMPOID VSNMPStaticOIDs::SysDescr = TALVEX_STATIC_OID(kSysDescr);
constinit const VSNMPOID VSNMPStaticOIDs::SysName = TALVEX_STATIC_OID(kSysName);
constinit const VSNMPOID VSNMPStaticOIDs::SysLocation = TALVEX_STATIC_OID(kSysLocation);
constinit const VSNMPOID VSNMPStaticOIDs::IfNumber = TALVEX_STATIC_OID(kIfNumber);
constinit const VSNMPOID VSNMPStaticOIDs::IfPhysAddress = TALVEX_STATIC_OID(kIfPhysAddress);
constinit const VSNMPOID VSNMPStaticOIDs::HrPrinterStatus = TALVEX_STATIC_OID(kHrPrinterStatus);

#undef TALVEX_STATIC_OID

} // namespace VeltrixFramework::SNMPSDK2
