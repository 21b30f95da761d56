// Network result rows and the SNMP reads that the wrapper makes towards one device.
#include <atomic>
#include <cstdio>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VInit.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPConfigStorageFactory.h"
#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"
#include "Cmn/SNMPSDK2/VSNMPVarBindList.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"
#include "Platform/DebugOutput.h"
#include "Platform/SystemError.h"
#include "Talvex/CPellora2_SearcherDlg.h"
#include "Talvex/IEEE1284Id.h"
#include "Talvex/VFWrapper.h"

using VeltrixFramework::VInitGuard;
using VeltrixFramework::Common::VString;
using VeltrixFramework::Common::Net::VNetDeviceInfo;
using namespace VeltrixFramework::SNMPSDK2;

namespace {

constexpr std::int32_t kReadTimeoutMs = 1000;
// The physical address column of the interface table, where the walk starts. Rows 1 and 2 below
// are the only ones whose address GetPhysicalAddress accepts.
const char16_t* const kIfPhysAddress = u"1.3.6.1.2.1.2.2.1.6";
const char16_t* const kIfPhysAddressRow1 = u"1.3.6.1.2.1.2.2.1.6.1";
const char16_t* const kIfPhysAddressRow2 = u"1.3.6.1.2.1.2.2.1.6.2";
const char16_t* const kExtendedDeviceIdOID = u"1.3.6.1.4.1.587.11.5.11.53.33.4.1.2.1.1";

// Shared by all threads and not owned. A watcher has to outlive the requests that may still be
// calling it, since SendOne uses the pointer after loading it.
std::atomic<IVFWrapperRequestWatcher*> requestWatcher{nullptr};

std::u16string Text(const VString& text)
{
    return std::u16string(text.data());
}

// How one exchange of a per-device read ended.
enum class Exchange { NoSession, Failed, Answered };

// Opens a session of its own towards address with the stored settings, sends one request of
// the identifier with a NULL value, and closes the session again.
Exchange SendOne(const std::u16string& address, const std::u16string& keyWord, const std::u16string& oid,
                 VSNMPCommand command, std::int32_t retries, VSNMPPDU& response)
{
    VeltrixFramework::NetSDK::VIPAddress remote;
    if (!VeltrixFramework::NetSDK::VIPAddress::resolve(VString(address.c_str()), remote)) {
        // An address that does not resolve makes the exchange fail.
        return Exchange::Failed;
    }
    const auto store = VSNMPConfigStorageFactory::CreateDefault(VString(keyWord.c_str()));
    VSNMPSession session;
    if (session.Create(remote, store, kReadTimeoutMs, retries, true) != VSNMPResult::SUCCESS) {
        return Exchange::NoSession;
    }
    VSNMPOID name;
    VSNMPOID::parse(oid.c_str(), name);
    VSNMPPDU request(command);
    request.addVarBind(name, VSNMPVariable(VSNMPVariableType::Null));
    // Told just before sending, so an address that does not resolve or a session that cannot be
    // created is not reported.
    if (IVFWrapperRequestWatcher* watcher = requestWatcher.load(std::memory_order_acquire)) {
        watcher->sending(address, oid, command == VSNMPCommand::GetNext);
    }
    // Answered means only that sendSync succeeded. An error status inside the response is left to
    // the caller; WalkColumn checks it.
    return session.sendSync(request, response) == VSNMPResult::SUCCESS ? Exchange::Answered : Exchange::Failed;
}

// Twelve upper-case hexadecimal digits of six octets; empty for any other length.
std::u16string MacText(const VSNMPVariable& value)
{
    const VSNMPBytes bytes = value.bytes();
    if (bytes.length != 6 || bytes.data == nullptr) {
        return std::u16string();
    }
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (std::uint32_t i = 0; i < 6; ++i) {
        // The high half comes first: 0x3F gives 3 and then 15, written "3F". No separators are put
        // between octets.
        text += digits[bytes.data[i] >> 4];
        text += digits[bytes.data[i] & 0x0F];
    }
    return text;
}

// The highest of the bits 0x01, 0x02 and 0x04 names the status; none leaves the text.
void NetworkStatusText(std::uint8_t octet, std::u16string& out)
{
    // These are separate tests rather than an else chain, so a later one overwrites an earlier
    // one: 0x05 first sets "Normal" and then "Error".
    if ((octet & 0x01) != 0) {
        out = u"Normal";
    }
    if ((octet & 0x02) != 0) {
        out = u"Warning";
    }
    if ((octet & 0x04) != 0) {
        out = u"Error";
    }
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string Trim(const std::u16string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// Without its leading and trailing double quotes, cut at its first space.
std::u16string UnquotedFirstWord(std::u16string text)
{
    // All quotes at both ends go, not just one pair, and they go before the cut: "1.20 B" in
    // quotes gives 1.20. A text that starts with a space after that gives an empty word.
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] == u'"') {
        ++first;
    }
    while (last > first && text[last - 1] == u'"') {
        --last;
    }
    text = text.substr(first, last - first);
    const std::size_t space = text.find(u' ');
    return space == std::u16string::npos ? text : text.substr(0, space);
}

} // namespace

IVFWrapperRequestWatcher* SetRequestWatcher(IVFWrapperRequestWatcher* watcher) noexcept
{
    // Returns the watcher that was set before, so a caller can put it back later; null turns the
    // reports off.
    return requestWatcher.exchange(watcher, std::memory_order_acq_rel);
}

const char16_t* NetworkDataKindOID(NetworkDataKind kind) noexcept
{
    // Kinds without a case of their own, 12 among them, get the default identifier. Kind 11 asks
    // for row 2 of the physical address column, and GetNetworkInfo falls back on row 1 for it.
    switch (kind) {
    case 0:
        return u"1.3.6.1.4.1.587.11.5.1.1.1.26.0";
    case 2:
        return u"1.3.6.1.4.1.587.11.5.11.53.33.4.1.2.1.1";
    case 5:
        return u"1.3.6.1.4.1.587.11.5.1.1.9.15.0";
    case 6:
        return u"1.3.6.1.2.1.1.1.0";
    case 7:
        return u"1.3.6.1.4.1.587.11.5.1.1.1.4.0";
    case 8:
        return u"1.3.6.1.4.1.587.11.5.11.81.10.1.4.0";
    case 9:
        return u"1.3.6.1.4.1.587.11.5.11.81.10.1.5.0";
    case 10:
        return u"1.3.6.1.4.1.587.11.5.11.81.10.1.6.0";
    case 11:
        return u"1.3.6.1.2.1.2.2.1.6.2";
    case 13:
        return u"1.3.6.1.4.1.587.11.5.11.53.31.1.120.0";
    case 14:
        return u"1.3.6.1.4.1.587.11.5.1.1.1.2.0";
    case 15:
        return u"1.3.6.1.4.1.587.11.5.11.53.31.1.7.0";
    default:
        return u"1.3.6.1.4.1.587.11.5.1.12.2.5.0";
    }
}

// Copies what discovery already found and then asks the device for the rest. Every read is an
// exchange of its own that blocks the caller, and a read that fails does not stop the row from
// being returned. extraReads governs the physical address, extended identifier and status; the
// system device name and firmware are asked for in either case.
DeviceListEntry VFWrapper::GetPrinterInfo(VNetDeviceInfo device, bool extraReads)
{
    VeltrixFramework::Logger::Configure(VString(u"./WinDebugAndFile.cfg"));
    DeviceListEntry row;
    const std::u16string address = Text(device.getAddress());
    const std::u16string model = Text(device.getModel());
    const std::u16string manufacturer = Text(device.getManufacturer());
    row.deviceid = Text(device.getDeviceId());
    row.devicename = Text(device.getSystemName());
    row.devicepath = address;
    row.ipaddress = address;
    row.drivername = model;
    row.iodetail = u"printer";
    row.iotype = u"Network";
    row.ipv6address = IsIPv6AddressText(address.c_str()) != 0 ? address : std::u16string();
    row.listedprintername = u"[" + address + u"]" + model;
    row.location = Text(device.getLocation());
    VeltrixFramework::Logger::Configure(VString(u"./WinDebugAndFile.cfg"));

    row.ext = Text(device.getExtendedDeviceId());
    // Trim takes blanks of every kind off the ends, and the erase then removes the spaces between
    // octets, so "00 11 22" becomes "001122".
    std::u16string mac = Trim(Text(device.getMacAddress()));
    std::erase(mac, u' ');
    row.macaddress = mac;

    if (extraReads) {
        // The address comes first because the two reads below are made only when it is known. A
        // device that gives none is not asked further.
        if (row.macaddress.empty()) {
            row.macaddress = GetPhysicalAddress(kIfPhysAddress, SNMPSettingsKeyWord, row.ipaddress);
        }
        // The search is case-sensitive here, while GetDeviceTimeout folds the identifier to upper
        // case before looking for the same word.
        if (!row.macaddress.empty() && row.deviceid.find(u"EXT") != std::u16string::npos && row.ext.empty()) {
            std::u16string ext;
            // GetExtDeviceID can answer true without writing, in which case ext is still empty and
            // so is the field.
            if (GetExtDeviceID(&ext, row.ipaddress)) {
                row.ext = ext;
            }
        }
        if (row.status.empty() && !row.macaddress.empty()) {
            GetNetworkInfo(row.ipaddress, &row.status, DATA_STATUS);
        }
    }

    row.modelname = model;
    row.printername = model;
    row.lookupname = model;
    row.port.clear();
    row.productname = manufacturer + u" " + model;
    row.serialnumber = Text(device.getSerialNumber());
    row.systemdescription = Text(device.getSystemDescription());
    row.vendor = manufacturer;
    row.mode = 1;

    GetNetworkInfo(row.ipaddress, &row.systemdevicename, DATA_SYSTEM_DEVICE_NAME);

    // Both checks read deviceid, and the scan check also reads iotype and modelname, so these must
    // be filled before this point.
    row.isScan = HasScanCapability(row);
    row.isFax = HasFaxCapability(row);

    std::u16string firmware;
    GetNetworkInfo(row.ipaddress, &firmware, DATA_FIRMWARE_VERSION);
    if (!firmware.empty()) {
        firmware = UnquotedFirstWord(firmware);
    } else {
        // The second source is asked only when the first gave nothing. Its text may carry a
        // prefix, which is cut at the first underscore: "AB_2.10 x" becomes "AB_2.10" and then
        // "2.10". A text without an underscore is kept whole.
        GetNetworkInfo(row.ipaddress, &firmware, DATA_FIRMWARE_VERSION2);
        firmware = UnquotedFirstWord(firmware);
        const std::size_t underscore = firmware.find(u'_');
        if (underscore != std::u16string::npos) {
            firmware = firmware.substr(underscore + 1);
        }
    }
    row.firmwareversion = firmware;
    return row;
}

// Makes one Get without retries and turns the first binding of the answer into text according to
// its type. Exceptions end here as a logged false.
bool VFWrapper::GetNetworkInfo(std::u16string address, std::u16string* out, NetworkDataKind kind)
{
    if (out == nullptr) {
        return false;
    }
    try {
        VSNMPPDU response;
        const Exchange exchange =
            SendOne(address, SNMPSettingsKeyWord, NetworkDataKindOID(kind), VSNMPCommand::Get, 0, response);
        if (exchange == Exchange::NoSession) {
            return false;
        }
        bool macFallback = false;
        if (exchange == Exchange::Failed) {
            // Only these two kinds have a second source; for the others a failed exchange ends the
            // call with *out untouched.
            if (kind != 11 && kind != 12) {
                return false;
            }
            macFallback = true;
        } else {
            const VSNMPVarBindList& bindings = response.varBindList();
            auto first = bindings.begin();
            if (first == bindings.end()) {
                return false;
            }
            const VSNMPVariable& value = first->value;
            if (value.type() == VSNMPVariableType::OctetString) {
                // Status is a bit set in the first octet, so it is decoded instead of copied. The
                // answer is true even when none of the known bits is set and *out keeps its old
                // text.
                if (kind == DATA_STATUS) {
                    const VSNMPBytes bytes = value.bytes();
                    if (bytes.length == 0 || bytes.data == nullptr) {
                        return false;
                    }
                    NetworkStatusText(bytes.data[0], *out);
                    return true;
                }
                if (kind == DATA_PHYSICAL_ADDRESS2) {
                    // An answer that is not exactly six octets long gives an empty text and leads
                    // to the fallback.
                    const std::u16string mac = MacText(value);
                    if (!mac.empty()) {
                        *out = mac;
                        return true;
                    }
                    macFallback = true;
                } else {
                    *out = Text(value.toString());
                    return true;
                }
            } else if (value.type() == VSNMPVariableType::Integer) {
                // The kind plays no part for integers, so an integer status comes out as its
                // number. The value is printed as signed: 0xFFFFFFFF gives "-1". The longest text,
                // "-2147483648", has 11 characters and fits with its terminator.
                char digits[16];
                std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value.asUInt32()));
                *out = std::u16string(digits, digits + std::char_traits<char>::length(digits));
                return true;
            } else {
                return false;
            }
        }
        // Row 1 is asked when the first request failed or held no usable address. Here *out is
        // overwritten even on failure, with an empty text.
        if (macFallback) {
            *out = GetPhysicalAddress1(kIfPhysAddressRow1, SNMPSettingsKeyWord, address);
            return !out->empty();
        }
        return false;
    } catch (...) {
        char line[512];
        std::string narrow;
        // The log line is built from narrow characters, so anything outside ASCII in the address
        // becomes '?'. snprintf cuts the line to what the buffer holds.
        for (char16_t c : address) {
            narrow += c < 0x80 ? static_cast<char>(c) : '?';
        }
        std::snprintf(line, sizeof line,
                      "Error Occured while getting GetNetworkInfo[VFWrapper Line No:740] for IP Address:%s Error "
                      "Code:%lu ",
                      narrow.c_str(), static_cast<unsigned long>(Platform::GetLastSystemError()));
        Platform::DebugOutput(std::u16string(line, line + std::char_traits<char>::length(line)));
        return false;
    }
}

std::u16string VFWrapper::GetPhysicalAddress1(const std::u16string& oid, const std::u16string& keyWord,
                                              const std::u16string& address)
{
    // Declared before the response so that it is destroyed after it.
    VInitGuard guard;
    guard.acquire();
    VSNMPPDU response;
    // One retry is allowed here, whereas GetNetworkInfo passes none for its own request.
    if (SendOne(address, keyWord, oid, VSNMPCommand::Get, 1, response) != Exchange::Answered) {
        return std::u16string();
    }
    const VSNMPVarBindList& bindings = response.varBindList();
    auto first = bindings.begin();
    if (first == bindings.end()) {
        return std::u16string();
    }
    // The answer must name exactly the identifier asked for; a value under another name is not
    // taken as the address.
    if (!first->name.toString().equals(oid.c_str()) || !first->value.hasValue()) {
        return std::u16string();
    }
    return MacText(first->value);
}

bool VFWrapper::GetExtDeviceID(std::u16string* out, const std::u16string& address)
{
    VInitGuard guard;
    guard.acquire();
    VSNMPPDU response;
    const Exchange exchange = SendOne(address, SNMPSettingsKeyWord, kExtendedDeviceIdOID, VSNMPCommand::Get, 1, response);
    if (exchange != Exchange::Answered) {
        return false;
    }
    const VSNMPVarBindList& bindings = response.varBindList();
    auto first = bindings.begin();
    // *out is written only for a value under the requested name, yet true is returned for any
    // answered exchange. Callers therefore have to look at the text as well as the result.
    if (first != bindings.end() && first->name.toString().equals(kExtendedDeviceIdOID) && first->value.hasValue() &&
        out != nullptr) {
        *out = Text(first->value.toString());
    }
    return true;
}

// False means only that the device identifier could not be read. Without an extended identifier or
// a timeout in it the answer is true and *seconds stays as it was, so the caller has to set a
// default first.
bool VFWrapper::GetDeviceTimeout(int* seconds, const std::u16string& address)
{
    std::u16string identifier;
    if (!GetNetworkInfo(address, &identifier, DATA_DEVICE_ID)) {
        return false;
    }
    // Folds ASCII letters only, so that "ext" is found as well: 'a' is 97, and 97 - 32 = 65 is
    // 'A'.
    for (char16_t& c : identifier) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - 32);
        }
    }
    if (identifier.find(u"EXT") == std::u16string::npos) {
        return true;
    }
    std::u16string ext;
    if (!GetExtDeviceID(&ext, address)) {
        return true;
    }
    // The extended text is searched as the device sent it, so only an upper-case "TOUT" counts.
    const std::size_t at = ext.find(u"TOUT");
    if (at == std::u16string::npos) {
        return true;
    }
    // The next two characters as a decimal number: blanks and a sign first, 0 without a digit.
    const std::u16string digits = ext.substr(at + 4, 2);
    // "TOUT30" gives 30, "TOUT5;" gives 5 because the loop stops at the ';', and "TOUT-5" gives
    // -5.
    std::size_t i = 0;
    while (i < digits.size() && IsBlank(digits[i])) {
        ++i;
    }
    bool negative = false;
    if (i < digits.size() && (digits[i] == u'+' || digits[i] == u'-')) {
        negative = digits[i] == u'-';
        ++i;
    }
    // At most two characters are read, so the value stays below 100 and cannot overflow.
    int value = 0;
    for (; i < digits.size() && digits[i] >= u'0' && digits[i] <= u'9'; ++i) {
        value = value * 10 + (digits[i] - u'0');
    }
    if (seconds != nullptr) {
        *seconds = negative ? -value : value;
    }
    return true;
}

std::u16string VFWrapper::GetPhysicalAddress(const std::u16string& base, const std::u16string& keyWord,
                                             const std::u16string& address)
{
    VSNMPPDU collected;
    // Success says only that the device answered; collected may still be empty, and the loop below
    // then finds nothing.
    if (!WalkColumn(base, collected, address, keyWord, std::u16string())) {
        return std::u16string();
    }
    const VString row1(kIfPhysAddressRow1);
    const VString row2(kIfPhysAddressRow2);
    for (auto it = collected.varBindList().begin(); it != collected.varBindList().end(); ++it) {
        if (!it->value.hasValue()) {
            continue;
        }
        const std::u16string mac = MacText(it->value);
        const VString name = it->name.toString();
        // The walk runs upwards, so row 1 is met before row 2 and wins when both hold six octets.
        // If row 1 has no usable address, the loop goes on to row 2. Addresses in other rows are
        // ignored.
        if (!mac.empty() && (name.compare(row1, 1) == 0 || name.compare(row2, 1) == 0)) {
            return mac;
        }
    }
    return std::u16string();
}

std::u16string VFWrapper::PrepareColumn(const std::u16string& base)
{
    // Takes the last number with its dot: "1.3.6.1.2.1.2.2.1.6" gives ".6". A base without a dot
    // gives an empty column, which IsInColumn rejects.
    const std::size_t dot = base.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : base.substr(dot);
}

// Reads a column row by row with GetNext, using the name in each answer as the next request. True
// once an answer without an error status has come, even if it lay outside the column and nothing
// was collected. A later failed exchange keeps that result, while an error status or an empty
// answer turns it to false; the rows collected before remain in either case.
bool VFWrapper::WalkColumn(const std::u16string& base, VSNMPPDU& collected, const std::u16string& address,
                           const std::u16string& keyWord, std::u16string column)
{
    if (column.empty()) {
        column = PrepareColumn(base);
    }
    std::u16string current = base;
    bool result = false;
    while (!current.empty()) {
        VSNMPPDU response;
        if (!GetNextOnce(current, response, keyWord, address)) {
            break;
        }
        const VSNMPVarBindList& bindings = response.varBindList();
        auto first = bindings.begin();
        if (first == bindings.end() || response.errorStatus() != VSNMPErrorStatus::NoError) {
            result = false;
            break;
        }
        const VSNMPOID next = first->name;
        VSNMPOID previous;
        // Parsed back so that names are compared as identifiers: as plain text, ".10" would sort
        // before ".9".
        VSNMPOID::parse(current.c_str(), previous);
        const std::u16string nextText = Text(next.toString());
        result = true;
        // A device that answers out of order cannot make the walk run on.
        if (!(next > previous)) {
            break;
        }
        current = nextText;
        if (!IsInColumn(base, current, column)) {
            break;
        }
        // Added only after the order and column checks, so the first row beyond the column ends
        // the walk without being collected.
        collected.varBindList().add(VSNMPVarBind(first->name, first->value));
    }
    return result;
}

bool VFWrapper::GetNextOnce(const std::u16string& oid, VSNMPPDU& response, const std::u16string& keyWord,
                            const std::u16string& address)
{
    // The guard is taken for each step, just as SendOne opens a new session for each.
    VInitGuard guard;
    guard.acquire();
    return SendOne(address, keyWord, oid, VSNMPCommand::GetNext, 1, response) == Exchange::Answered;
}

bool VFWrapper::IsInColumn(const std::u16string& base, const std::u16string& current, const std::u16string& column)
{
    // The last occurrence is needed because ".6" also stands at offset 3 of "1.3.6.1.2.1.2.2.1.6";
    // the column is at 17. A name continuing "1.6.1" has ".6" there and belongs, one continuing
    // "1.7.1" does not. The length test comes before the comparison because compare throws when
    // the offset lies beyond the end.
    const std::size_t at = base.rfind(column);
    if (at == std::u16string::npos || column.empty() || current.size() < at + column.size()) {
        return false;
    }
    return current.compare(at, column.size(), column) == 0;
}
