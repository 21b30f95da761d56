#pragma once
// Sorting devices by kind from their IEEE 1284 device identifier ("MFG:Veltrix;MDL:X1;MODE:PCL,FAX;"):
// the model and manufacturer fields, fax devices by the items of their MODE field, scanners by
// MODE or by their model series, and the kind mask that says which devices a search keeps.
//
// MODE items are matched as whole comma-separated items, ignoring case; a blank belongs to its
// item, so "PCL, FAX" holds " FAX" and not "FAX".
#include <cstdint>

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::DiscoverySDK {

// The kinds of device a search keeps, as a bit set.
class VDeviceKindMask {
public:
    static constexpr std::uint32_t Any = 0x1;     // every device, also one without an identifier
    static constexpr std::uint32_t Scanner = 0x2; // IsScanner
    static constexpr std::uint32_t Fax = 0x4;     // MODE holds FAX
    static constexpr std::uint32_t Fax2 = 0x8;    // MODE holds FAX2
    static constexpr std::uint32_t Fax3 = 0x10;   // MODE holds FAX3
    static constexpr std::uint32_t All = 0x1f;    // bits above 0x10 select nothing

    constexpr VDeviceKindMask() noexcept = default;
    constexpr VDeviceKindMask(std::uint32_t bits) noexcept : bits_(bits) {}
    constexpr operator std::uint32_t() const noexcept { return bits_; }

private:
    std::uint32_t bits_ = All;
};

// The "MDL" and "MFG" fields of an identifier; empty when it has none.
Common::VString GetModelField(const Common::VString& id);
Common::VString GetManufacturerField(const Common::VString& id);

// Whether the "MODE" field holds the item FAX, FAX2, FAX3, or any of the three.
bool IsFax(const Common::VString& id);
bool IsFax2(const Common::VString& id);
bool IsFax3(const Common::VString& id);
bool IsAnyFax(const Common::VString& id);

// A scanner: MODE holds SCN, or the model (the maker's name "Veltrix" cut from its front as
// often as it stands there) names one of the maker's scanner series. The network search asks
// with scannerFlag set, the USB search with it clear; each flag has its own list of series
// beside the general one.
bool IsScanner(const Common::VString& id, bool scannerFlag);

// Whether a device with this identifier is of a kind that mask keeps.
bool MatchesKindMask(const Common::VString& id, const std::uint32_t& mask, bool scannerFlag);

namespace Inner {

// The model-series lists IsScanner looks a model up in; each is a list of names ending with a
// null entry (a null list counts as empty).
struct VScannerSeriesTables {
    const char16_t* const* general;
    const char16_t* const* whenFlagSet;
    const char16_t* const* whenFlagClear;
};

// The lists the library ships with.
const VScannerSeriesTables& ScannerSeriesTables() noexcept;

// IsScanner over the given lists.
bool IsScanner(const Common::VString& id, bool scannerFlag, const VScannerSeriesTables& tables);

} // namespace Inner

} // namespace VeltrixFramework::DiscoverySDK
