// Throughput of the framework's text conversions and of the formatter the logger uses.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Cmn/Common/FormatString.h"
#include "Cmn/Common/UtfConversion.h"

using namespace VeltrixFramework::Common;

namespace {

// A mix of what the framework converts: ASCII identifiers, Latin letters, a CJK model name
// and a character outside the basic plane.
std::u16string SampleUtf16(std::size_t units)
{
    const std::u16string piece = u"MFG:ACME;MDL:X1 caf\u00E9 \u4E2D\u6587 \xD83D\xDE00;";
    std::u16string text;
    while (text.size() < units) {
        text += piece;
    }
    return text;
}

std::vector<std::uint8_t> SampleUtf8(std::size_t units)
{
    const std::u16string wide = SampleUtf16(units);
    std::vector<std::uint8_t> bytes(wide.size() * 3);
    const char16_t* source = wide.data();
    std::uint8_t* target = bytes.data();
    Utf16ToUtf8(&source, wide.data() + wide.size(), &target, bytes.data() + bytes.size(), ConversionFlags::Strict);
    bytes.resize(static_cast<std::size_t>(target - bytes.data()));
    return bytes;
}

void BM_Utf16ToUtf8(benchmark::State& state)
{
    const std::u16string text = SampleUtf16(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(text.size() * 3);
    for (auto _ : state) {
        const char16_t* source = text.data();
        std::uint8_t* target = out.data();
        const ConversionResult result = Utf16ToUtf8(&source, text.data() + text.size(), &target,
                                                    out.data() + out.size(), ConversionFlags::Strict);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(target);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_Utf16ToUtf8)->Arg(64)->Arg(4096);

void BM_Utf8ToUtf16(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = SampleUtf8(static_cast<std::size_t>(state.range(0)));
    std::u16string out(bytes.size(), u'\0');
    for (auto _ : state) {
        const std::uint8_t* source = bytes.data();
        char16_t* target = out.data();
        const ConversionResult result = Utf8ToUtf16(&source, bytes.data() + bytes.size(), &target,
                                                    out.data() + out.size(), ConversionFlags::Strict);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(target);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(64)->Arg(4096);

// One log line as the logger formats it: a 1024-unit buffer, a method name, numbers and a text.
void BM_FormatStringN_LogLine(benchmark::State& state)
{
    char16_t buffer[1024];
    std::int64_t units = 0;
    for (auto _ : state) {
        const int written = FormatStringN(buffer, 1024, u"VSNMPSession::sendSync: request %u to %ts:%d failed, error: %d, '%s'",
                                          17u, u"198.18.0.11", 161, -24, "Timeout");
        benchmark::DoNotOptimize(buffer);
        units += written;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(units * static_cast<std::int64_t>(sizeof(char16_t)));
}
BENCHMARK(BM_FormatStringN_LogLine);

// A hex dump piece by piece, as the logger's dump helper builds it.
void BM_FormatStringN_HexBytes(benchmark::State& state)
{
    char16_t buffer[16];
    std::int64_t units = 0;
    for (auto _ : state) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            units += FormatStringN(buffer, 16, u" %02x", byte);
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
    state.SetBytesProcessed(units * static_cast<std::int64_t>(sizeof(char16_t)));
}
BENCHMARK(BM_FormatStringN_HexBytes);

} // namespace

BENCHMARK_MAIN();
