/*
 * Supplies what RunExport calls around an export's work: the hook before it and, after an
 * exception, the debugger line and the family's result. The last two are noexcept, as RunExport
 * is, since an exception escaping there would terminate the process.
 */
#include "Talvex/ExportGuard.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "Platform/ComApartment.h"
#include "Platform/DebugOutput.h"

namespace {

std::atomic<ExportFaultHook> faultHook{nullptr};

} // namespace

int ExceptionResult(ExportFamily family) noexcept
{
    switch (family) {
    case ExportFamily::Searcher: return 0;
    case ExportFamily::CacheUpdate: return 17;
    case ExportFamily::DeviceIo: return 1;
    case ExportFamily::DataCache: return 13;
    case ExportFamily::CommunityName: return 14; // ERROR_OUTOFMEMORY
    case ExportFamily::Firewall: return Platform::E_Unexpected;
    }
    return 1;
}

void ReportExportException(const char* exportName, const char* what) noexcept
{
    try {
        std::string line = std::string(exportName) + ": ended by an exception";
        if (what != nullptr) {
            line += ": ";
            line += what;
        }
        std::u16string text;
        // Reading bytes as unsigned matters: a signed 0xC3 would be negative and pass the test. A
        // two-byte UTF-8 character becomes two question marks.
        for (unsigned char c : line) {
            text.push_back(c < 0x80 ? c : u'?');
        }
        Platform::DebugOutput(text);
    } catch (...) {
        // Nothing more can be said.
    }
}

void SetExportFaultHook(ExportFaultHook hook) noexcept { faultHook.store(hook, std::memory_order_release); }

void RunExportFaultHook(const char* exportName)
{
    // One load serves both test and call, so a concurrent reset to null cannot come between.
    if (const ExportFaultHook hook = faultHook.load(std::memory_order_acquire)) {
        hook(exportName);
    }
}

void WorkNotAvailable(const char* what) { throw std::logic_error(std::string("not available yet: ") + what); }
