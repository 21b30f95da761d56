#pragma once
// The SNMP agents of the wrapper's lab tests, as tables: what each agent holds (written
// into its data file tests/Talvex/data/<name>.snmprec) and what the search engine is expected to
// make of it. The data files are checked against these tables, so the rows a test expects and
// the data an agent serves cannot drift apart.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPOID.h"

namespace wrapper_test {

// One object of an agent: its identifier, the snmprec tag and the value as snmprec writes it.
struct AgentObject {
    std::string oid;
    std::string tag;
    std::string value;
};

struct Agent {
    std::string name{}; // the data file's name
    int number{};       // the host number on link 0
    bool printer{};     // answers hrPrinterStatus
    std::string sysDescr{}, sysName{}, location{};
    std::string deviceId{};                   // the maker's identifier object (kind 0)
    std::string serial{};                     // the maker's serial-number object
    std::optional<std::string> extended{};    // the extended identifier object
    std::vector<std::string> macRows{};       // ifPhysAddress rows 1.. as hex octets ("" : no row)
    std::optional<std::string> statusHex{};   // the status octet string, as hex
    std::optional<int> statusInteger{};       // the status as an INTEGER instead
    std::string systemDeviceName{};           // kind 13
    std::optional<std::string> firmware14{};  // kind 14
    std::optional<std::string> firmware15{};  // kind 15

    // What the engine makes of it.
    std::string model{}, manufacturer{};
    std::string filledMac{};       // the discovery's MAC text (the first row of six octets), blanks dropped
    std::string walkedMac{};       // the column walk's result: rows 1 and 2 only, row 1 first
    std::string statusText{};      // the status read's text
    std::string firmware{};        // the row's firmware version
    bool isScan = false, isFax = false;
    int timeoutSeconds = -1;     // the device's time-out hint; -1 when it gives none

    std::string ipv4() const { return "198.18.0." + std::to_string(number); }
};

inline std::string Hex(const std::string& text)
{
    std::string out;
    char two[3];
    for (unsigned char c : text) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

inline const std::vector<Agent>& Agents()
{
    static const std::vector<Agent> agents = {
        {
            .name = "multifunction",
            .number = 11,
            .printer = true,
            .sysDescr = "Lab multifunction printer",
            .sysName = "mfp-11",
            .location = "Room 11",
            .deviceId = "MFG:Acme;MDL:Combo 11;CMD:PCL,EXT;MODE:PRN,SCN,FAX;",
            .serial = "SN-11",
            .extended = "FWV:1;TOUT30;",
            .macRows = {"02180000000b", "02aa0000000b"},
            .statusHex = "03",
            .systemDeviceName = "Combo-11-System",
            .firmware14 = "\"V1.02 build 7\"",
            .firmware15 = "IGN_9.99",
            .model = "Combo 11",
            .manufacturer = "Acme",
            .filledMac = "02180000000B",
            .walkedMac = "02180000000B",
            .statusText = "Warning",
            .firmware = "V1.02",
            .isScan = true,
            .isFax = true,
            .timeoutSeconds = 30,
        },
        {
            .name = "laser",
            .number = 12,
            .printer = true,
            .sysDescr = "Lab laser printer",
            .sysName = "laser-12",
            .location = "Room 12",
            .deviceId = "MFG:Acme;MDL:Laser 12;CMD:PCL;",
            .serial = "SN-12",
            .macRows = {"", "", "02180000000c"},
            .statusHex = "08",
            .systemDeviceName = "Laser-12-System",
            .firmware15 = "ABC_2.10 x",
            .model = "Laser 12",
            .manufacturer = "Acme",
            .filledMac = "02180000000C",
            .walkedMac = "",
            .statusText = "",
            .firmware = "2.10",
        },
        {
            .name = "error",
            .number = 13,
            .printer = true,
            .sysDescr = "Lab printer in error",
            .sysName = "error-13",
            .location = "Room 13",
            .deviceId = "MFG:Acme;MDL:Laser 13;CMD:PCL,EXT;",
            .serial = "SN-13",
            .extended = "TOUT00;",
            .macRows = {"021800000d", "02180000000d"},
            .statusHex = "07",
            .systemDeviceName = "Error-13-System",
            .firmware14 = " 3.00",
            .model = "Laser 13",
            .manufacturer = "Acme",
            .filledMac = "02180000000D",
            .walkedMac = "02180000000D",
            .statusText = "Error",
            .firmware = "",
            .timeoutSeconds = 0,
        },
        {
            .name = "nodigits",
            .number = 15,
            .printer = true,
            .sysDescr = "Lab printer with a hint without digits",
            .sysName = "nodigits-15",
            .location = "Room 15",
            .deviceId = "MFG:Acme;MDL:Laser 15;CMD:PCL,EXT;",
            .serial = "SN-15",
            .extended = "TOUTab;",
            .macRows = {"02180000000f"},
            .statusHex = "01",
            .systemDeviceName = "Laser-15-System",
            .firmware14 = "V2.0",
            .model = "Laser 15",
            .manufacturer = "Acme",
            .filledMac = "02180000000F",
            .walkedMac = "02180000000F",
            .statusText = "Normal",
            .firmware = "V2.0",
            .timeoutSeconds = 0,
        },
        {
            .name = "switch",
            .number = 14,
            .printer = false,
            .sysDescr = "Lab switch",
            .sysName = "switch-14",
            .location = "Rack 14",
            .macRows = {"02180000000e00"},
            .statusInteger = 5,
            .statusText = "5",
        },
    };
    return agents;
}

// The agent's objects, sorted by identifier as snmpsim needs them.
inline std::vector<AgentObject> Objects(const Agent& a)
{
    std::vector<AgentObject> objects = {
        {"1.3.6.1.2.1.1.1.0", "4x", Hex(a.sysDescr)},
        {"1.3.6.1.2.1.1.5.0", "4x", Hex(a.sysName)},
        {"1.3.6.1.2.1.1.6.0", "4x", Hex(a.location)},
        {"1.3.6.1.2.1.2.1.0", "2", std::to_string(a.macRows.size())},
    };
    for (std::size_t row = 0; row < a.macRows.size(); ++row) {
        if (!a.macRows[row].empty()) {
            objects.push_back({"1.3.6.1.2.1.2.2.1.6." + std::to_string(row + 1), "4x", a.macRows[row]});
        }
    }
    if (a.printer) {
        // hrPrinterStatus idle, and the Printer MIB's serial number (prtGeneralSerialNumber).
        objects.push_back({"1.3.6.1.2.1.25.3.5.1.1.1", "2", "3"});
        objects.push_back({"1.3.6.1.2.1.43.5.1.1.17.1", "4x", Hex(a.serial)});
    }
    if (!a.deviceId.empty()) {
        objects.push_back({"1.3.6.1.4.1.587.11.5.1.1.1.26.0", "4x", Hex(a.deviceId)});
        objects.push_back({"1.3.6.1.4.1.587.11.5.1.1.1.4.0", "4x", Hex(a.serial)});
    }
    if (a.firmware14) {
        objects.push_back({"1.3.6.1.4.1.587.11.5.1.1.1.2.0", "4x", Hex(*a.firmware14)});
    }
    if (a.statusHex) {
        objects.push_back({"1.3.6.1.4.1.587.11.5.1.1.9.15.0", "4x", *a.statusHex});
    }
    if (a.statusInteger) {
        objects.push_back({"1.3.6.1.4.1.587.11.5.1.1.9.15.0", "2", std::to_string(*a.statusInteger)});
    }
    if (!a.systemDeviceName.empty()) {
        objects.push_back({"1.3.6.1.4.1.587.11.5.11.53.31.1.120.0", "4x", Hex(a.systemDeviceName)});
    }
    if (a.firmware15) {
        objects.push_back({"1.3.6.1.4.1.587.11.5.11.53.31.1.7.0", "4x", Hex(*a.firmware15)});
    }
    if (a.extended) {
        objects.push_back({"1.3.6.1.4.1.587.11.5.11.53.33.4.1.2.1.1", "4x", Hex(*a.extended)});
    }
    std::sort(objects.begin(), objects.end(), [](const AgentObject& x, const AgentObject& y) {
        using VeltrixFramework::SNMPSDK2::VSNMPOID;
        VSNMPOID a, b;
        const std::u16string xs(x.oid.begin(), x.oid.end()), ys(y.oid.begin(), y.oid.end());
        VSNMPOID::parse(xs.c_str(), a);
        VSNMPOID::parse(ys.c_str(), b);
        return a < b;
    });
    return objects;
}

// The snmprec text the table makes.
inline std::string SnmprecText(const Agent& a)
{
    std::string text;
    for (const AgentObject& object : Objects(a)) {
        text += object.oid + "|" + object.tag + "|" + object.value + "\n";
    }
    return text;
}

inline std::string DataFilePath(const Agent& a)
{
    return std::string(WRAPPER_AGENT_DATA) + "/" + a.name + ".snmprec";
}

// The agent's data file as it stands in the test tree.
inline std::string DataFile(const Agent& a)
{
    std::ifstream in(DataFilePath(a));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline const Agent& AgentNamed(const std::string& name)
{
    for (const Agent& a : Agents()) {
        if (a.name == name) {
            return a;
        }
    }
    return Agents().front();
}

} // namespace wrapper_test
