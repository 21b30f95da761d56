// DeviceProtocolNetwork: construction and the choice of the SNMP community.
#include "deviceiolib/DeviceProtocolNetwork.h"

#include <unistd.h>

#include <mutex>

#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VInit.h"
#include "Platform/Registry.h"
#include "deviceiolib/DeviceIOHelpers.h"
#include "deviceiolib/DeviceIOLog.h"
#include "deviceiolib/ProfileFile.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;

namespace {

constexpr std::int32_t kMinimumTimeoutMs = 3000;
// The registry value holding the community is read into a buffer of this many bytes.
constexpr std::uint32_t kCommunityBufferBytes = 260;

// Serialises the property-file write and the logging reload of constructions on several
// threads, so that no construction loads a half-written file.
std::mutex& SetUpLock()
{
    static std::mutex lock;
    return lock;
}

VString Joined(const VString& folder, const char16_t* name)
{
    VString path(folder);
    path.append(u"/");
    path.append(name);
    return path;
}

} // namespace

DeviceProtocolNetwork::DeviceProtocolNetwork(VString host, VString keyName, VString valueName, VString communityOverride,
                                             std::int32_t retries, std::int32_t timeoutMs)
    : DeviceProtocol(std::move(host)),
      keyName_(std::move(keyName)),
      valueName_(std::move(valueName)),
      retries_(retries),
      timeout_(timeoutMs),
      communityOverride_(std::move(communityOverride))
{
    const VString appData = GetAppDataFolder();
    {
        std::lock_guard<std::mutex> guard(SetUpLock());
        if (appData.isEmpty()) {
            // No folder of the user's own: logging is reset as for a missing property file.
            VeltrixFramework::Logger::Configure(VString());
        } else {
            const VString folder = Joined(appData, u"DeviceIOLib");
            const VString configPath = Joined(folder, u"DeviceIOLibConfig.cfg");
            const VString logPath = Joined(folder, u"DeviceIOLib.log");
            // Neither the file nor its folder is made here: they belong to the installer.
            const std::string hostConfigPath = PathToHost(configPath);
            if (!hostConfigPath.empty() && ::access(PathToHost(folder).c_str(), F_OK) == 0) {
                WriteProfileString(hostConfigPath, u"ROLLFILE", u"log4cplus.appender.file.File", logPath);
            }
            VeltrixFramework::Logger::Configure(configPath);
        }
    }
    // This reference is never given back: once a network device object was built, the
    // framework stays up.
    VeltrixFramework::VInit::Initialize();
    if (timeout_ < kMinimumTimeoutMs) {
        timeout_ = kMinimumTimeoutMs;
    }
    DEVICEIO_LOG(2, "DeviceProtocolNetwork::DeviceProtocolNetwork", u"HostName or IP = %ts", address().data());
}

DeviceProtocolNetwork::~DeviceProtocolNetwork() = default;

bool DeviceProtocolNetwork::GetSNMPCommunityName(VString& community)
{
    community = u"public";
    if (!communityOverride_.isEmpty()) {
        community = communityOverride_;
        return true;
    }
    std::u16string keyPath = u"Software\\";
    keyPath += keyName_.data();
    keyPath += u"\\SNMPCommunityName";
    Platform::Registry::Key key = 0;
    if (Platform::Registry::OpenKey(Platform::Registry::CurrentUser, keyPath, Platform::Registry::AccessRead, &key) !=
        Platform::Registry::Success) {
        return false;
    }
    std::uint8_t buffer[kCommunityBufferBytes] = {};
    std::uint32_t size = kCommunityBufferBytes;
    const std::uint32_t read =
        Platform::Registry::QueryValue(key, valueName_.data(), nullptr, buffer, &size);
    Platform::Registry::CloseKey(key);
    if (read != Platform::Registry::Success) {
        return false;
    }
    // UTF-16 text up to its first zero character (at most 130 characters).
    std::u16string text;
    for (std::uint32_t i = 0; i + 1 < size && i + 1 < kCommunityBufferBytes; i += 2) {
        const char16_t unit = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    community = text.c_str();
    return true;
}

} // namespace DeviceIOLib
