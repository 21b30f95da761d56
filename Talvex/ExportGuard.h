#pragma once
// The boundary of every export: no exception leaves it. An export whose work ends by an
// exception writes one line to the debugger output and answers the result of its family.

#include <exception>

enum class ExportFamily {
    Searcher,      // the device look-ups, the searches, the address queries and the cache look-up: 0
    CacheUpdate,   // UpdateCache: 17
    DeviceIo,      // the SNMP, HTTP and USB data exports: 1 (failure)
    DataCache,     // the four reads through the data cache: 13
    CommunityName, // SetSNMPCommunityName: 14 (out of memory)
    Firewall,      // the firewall exports: E_UNEXPECTED
};

// What an export of the family answers after an exception.
int ExceptionResult(ExportFamily family) noexcept;

// Writes the line for an export ended by an exception (what: the exception's text, or null).
void ReportExportException(const char* exportName, const char* what) noexcept;

// A test seam: when set, called with the export's name as its work begins; whatever it throws
// ends the export as an exception from the work would.
using ExportFaultHook = void (*)(const char* exportName);
void SetExportFaultHook(ExportFaultHook hook) noexcept;
void RunExportFaultHook(const char* exportName);

// Stands for work that the library does not do yet: it ends the export as an exception does.
[[noreturn]] void WorkNotAvailable(const char* what);

template <class Work>
int RunExport(const char* exportName, ExportFamily family, Work&& work) noexcept
{
    try {
        RunExportFaultHook(exportName);
        return work();
    } catch (const std::exception& error) {
        ReportExportException(exportName, error.what());
    } catch (...) {
        ReportExportException(exportName, nullptr);
    }
    return ExceptionResult(family);
}
