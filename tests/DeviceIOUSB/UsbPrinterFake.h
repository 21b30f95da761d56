#pragma once
// The USB tests' printers over the scripted USB service: printing interfaces with their port
// pairs (in the interface key and, as the host's service answers them, in the device-class key
// of each enumerated path) and a handler that answers their controls from per-path scripts.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Cmn/Common/VNarrowString.h"
#include "Cmn/Common/VString.h"
#include "tests/Common/test_text.h"
#include "deviceiolib/USB/USBPrintDevice.h"
#include "tests/fakes/usb/FakeUsb.h"

namespace usb_test {

inline VeltrixFramework::Common::VString W(const std::string& text) { return WideFromUtf8(text); }
inline std::string N(const VeltrixFramework::Common::VString& text) { return Utf8FromWide(text); }

inline std::string N(const std::u16string& text) { return N(VeltrixFramework::Common::VString(text.c_str())); }

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An IEEE 1284 identifier as a device sends it: two big-endian length bytes, then the text.
inline std::vector<std::uint8_t> Identifier(const std::string& text, std::optional<std::uint16_t> length = {})
{
    const std::uint16_t l = length.value_or(static_cast<std::uint16_t>(text.size() + 2));
    std::vector<std::uint8_t> bytes(text.size() + 2);
    bytes[0] = static_cast<std::uint8_t>(l >> 8);
    bytes[1] = static_cast<std::uint8_t>(l);
    std::copy(text.begin(), text.end(), bytes.begin() + 2);
    return bytes;
}

struct PrinterSpec {
    std::optional<std::uint32_t> portNumber = 1;
    std::optional<std::u16string> baseName = u"USB";
};

class Printers {
public:
    Printers()
    {
        fake.onTransfer = [this](const FakeUsb::Request& request) { return Answer(request); };
    }

    // A printing interface; answers its path.
    std::u16string add(const PrinterSpec& spec = {})
    {
        const std::u16string path = u"\\\\?\\usb#vid_04b8&pid_0005#p" + std::u16string(1, char16_t(u'A' + count_++)) +
                                    u"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
        FakeUsb::Node node;
        node.instanceId = u"USB\\P" + std::u16string(1, char16_t(u'A' + count_));
        node.interfaceKind = Platform::Usb::ListKind::PrintInterfaces;
        node.interfacePath = path;
        std::map<std::u16string, FakeUsb::Value> values;
        if (spec.portNumber) {
            values[u"Port Number"] = FakeUsb::Dword(*spec.portNumber);
        }
        if (spec.baseName) {
            values[u"Base Name"] = FakeUsb::Text(*spec.baseName);
        }
        node.values = values;
        fake.addNode(node);
        fake.deviceClassKeys[DeviceIOLib::USBPortKeyPath(path)] = values;
        return path;
    }

    // The replies of one path's controls, by call, in order; the last one repeats.
    std::map<std::u16string, std::map<FakeUsb::Call, std::deque<FakeUsb::Reply>>> replies;
    void reply(const std::u16string& path, FakeUsb::Call call, FakeUsb::Reply answer)
    {
        replies[path][call].push_back(std::move(answer));
    }
    static FakeUsb::Reply Ok(std::vector<std::uint8_t> bytes)
    {
        FakeUsb::Reply r;
        r.bytes = std::move(bytes);
        return r;
    }
    static FakeUsb::Reply Fails(std::uint32_t error = Platform::Usb::GenFailure)
    {
        FakeUsb::Reply r;
        r.result = error;
        return r;
    }

    std::vector<FakeUsb::Request> requestsOf(FakeUsb::Call call) const
    {
        std::vector<FakeUsb::Request> found;
        for (const FakeUsb::Request& r : fake.requests) {
            if (r.call == call) {
                found.push_back(r);
            }
        }
        return found;
    }

    FakeUsb::FakeUsbService fake;

private:
    fakes::ScopedService<Platform::Usb::Service> scope_{fake};
    FakeUsb::Reply Answer(const FakeUsb::Request& request)
    {
        auto path = replies.find(request.path);
        if (path == replies.end()) {
            return Fails(Platform::Usb::InvalidFunction);
        }
        auto queue = path->second.find(request.call);
        if (queue == path->second.end() || queue->second.empty()) {
            return Fails(Platform::Usb::InvalidFunction);
        }
        FakeUsb::Reply answer = queue->second.front();
        if (queue->second.size() > 1) {
            queue->second.pop_front();
        }
        return answer;
    }

    int count_ = 0;
};

} // namespace usb_test
