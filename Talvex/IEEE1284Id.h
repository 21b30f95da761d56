#pragma once
// Reading IEEE 1284 device identifiers ("KEY:value;" fields such as MFG, MDL, CMD, MODE) for the
// result rows: whether a device scans or faxes, and a USB device's manufacturer and model.
// The capability checks search the identifier in the host's code page (Windows-1252) with ASCII
// case folding; ParseIEEE1284Id works on the UTF-16 text.

#include <cstddef>
#include <list>
#include <optional>
#include <string>

#include "Talvex/DeviceListEntry.h"

// Model names that count as scanners although their identifiers name no scanner mode: for rows
// whose iotype is "Network", and for all others. Built empty; nothing in the library fills them.
extern std::list<std::u16string> networkScannerModels;
extern std::list<std::u16string> localScannerModels;

// True when the row's identifier has "SCN" in its MODE field, or its model is a listed scanner.
bool HasScanCapability(const DeviceListEntry& row);

// True when the row's identifier has "FAX" in its MODE field.
bool HasFaxCapability(const DeviceListEntry& row);

// Sets *manufacturer from the last MFG or MANUFACTURER field and *model from the last MDL or
// MODEL field (keys compared whole, ignoring case; values untrimmed; at most the first 4095
// characters read). An output whose field is missing, or that is null, stays as it was.
// Always answers false.
bool ParseIEEE1284Id(std::u16string identifier, std::u16string* model, std::u16string* manufacturer);

// The first position of needle in text, ignoring ASCII case; none when either is empty.
std::optional<std::size_t> FindNoCase(const std::string& text, const std::string& needle);

// The text after the first occurrence of key anywhere in the identifier (also inside another
// field) up to the next ';' or the end; empty when the key is missing. True when not empty.
bool GetIdField(const std::string& identifier, const std::string& key, std::string& value);

// Removes trailing blanks (spaces and tabs), a pair of enclosing double quotes, and trailing
// blanks again; leading blanks stay.
void StripQuotes(std::string& text);

// True when the identifier's field of that key, unquoted, holds needle (ignoring ASCII case).
bool IdFieldContains(const std::string& identifier, const std::string& key, const std::string& needle);

// True when a list entry equals the whole model name, ignoring ASCII case.
bool IsListedNetworkScannerModel(const std::u16string& model);
bool IsListedLocalScannerModel(const std::u16string& model);
