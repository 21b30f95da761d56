#pragma once
// What the device I/O tests share: a private application data folder and registry for the
// life of a test (the constructor of a network device writes and reads both), and text
// conversions between the tests' UTF-8 and the library's UTF-16.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Cmn/Common/VNarrowString.h"
#include "Cmn/Common/VString.h"
#include "tests/Common/test_text.h"
#include "tests/fakes/FakeShellFolders.h"
#include "tests/fakes/TemporaryRegistry.h"

namespace deviceio_test {

inline VeltrixFramework::Common::VString W(const std::string& text) { return WideFromUtf8(text); }
inline std::string N(const VeltrixFramework::Common::VString& text) { return Utf8FromWide(text); }

// The user's application data folder and registry in a fresh folder under /tmp.
class PrivateUserData {
public:
    PrivateUserData() : registry_("deviceio-test"), folders_(appData().string(), appData().string())
    {
        std::filesystem::create_directories(appData());
    }
    std::filesystem::path appData() const { return registry_.base() / "appdata"; }
    std::filesystem::path libraryFolder() const { return appData() / "DeviceIOLib"; }
    std::filesystem::path configFile() const { return libraryFolder() / "DeviceIOLibConfig.cfg"; }
    std::filesystem::path logFile() const { return libraryFolder() / "DeviceIOLib.log"; }

private:
    fakes::TemporaryRegistry registry_;
    fakes::FakeShellFolders folders_;
};

} // namespace deviceio_test
