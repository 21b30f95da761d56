// A second process for the settings store tests, over the registry root given as ROOT:
//   settings_probe ROOT read KEYWORD   prints the stored settings of KEYWORD
//                                      ("version=N community=C user=U auth=A priv=P authAlg=X privAlg=Y")
//   settings_probe ROOT key            prints the store key in hex (made when missing)
//   settings_probe ROOT exit KEYWORD   stores SNMPv1 settings through a store that is only
//                                      released by the static destructors at exit

#include "Cmn/Common/VNarrowString.h"
#include "Cmn/SNMPSDK2/VSNMPConfigStorageFactory.h"
#include "Cmn/SNMPSDK2/VSNMPStoreKey.h"
#include "CrAL/CrAL.h"
#include "Platform/Registry.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace VeltrixFramework;
using namespace VeltrixFramework::SNMPSDK2;

namespace {

std::string Narrow(const Common::VString& text)
{
    Common::VNarrowString narrow;
    narrow.assignUtf8(text.data());
    return narrow.data();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: settings_probe ROOT read KEYWORD | settings_probe ROOT key\n");
        return 100;
    }
    Platform::Registry::SetRootDirectory(Platform::Registry::CurrentUser, argv[1]);
    if (std::strcmp(argv[2], "key") == 0) {
        Inner::VSNMPStoreKeyBytes key{};
        if (!Inner::LoadStoreKey(key)) {
            return 1;
        }
        for (std::uint8_t byte : key) {
            std::printf("%02x", byte);
        }
        std::printf("\n");
        return 0;
    }
    if (std::strcmp(argv[2], "exit") == 0 && argc == 4) {
        // Held by a static: its provider deletes its key and closes its session while the
        // process exits, after main has returned.
        static Common::VSP<VSNMPConfigStorage> held;
        if (C_Initialize() != 0) {
            return 2;
        }
        Common::VString keyWord;
        keyWord.assignFromUtf8(argv[3]);
        held = VSNMPConfigStorageFactory::CreateDefault(keyWord);
        if (!held || held->setSNMPSettings(VSNMPv1SessionSettings(Common::VString(u"at-exit"), 1000, 5)) !=
                         VSNMPResult::SUCCESS) {
            return 3;
        }
        std::printf("stored\n");
        return 0;
    }
    if (std::strcmp(argv[2], "read") != 0 || argc != 4) {
        return 100;
    }
    if (C_Initialize() != 0) {
        return 2;
    }
    Common::VString keyWord;
    keyWord.assignFromUtf8(argv[3]);
    int status = 0;
    {
        Common::VSP<VSNMPConfigStorage> store = VSNMPConfigStorageFactory::CreateDefault(keyWord);
        if (!store) {
            status = 3;
        } else {
            VSNMPv1SessionSettings v1;
            VSNMPv3USMSessionSettings v3;
            const std::uint32_t version = store->getSNMPVersion();
            store->getSNMPSettings(v1);
            store->getSNMPSettings(v3);
            std::printf("version=%u community=%s user=%s auth=%s priv=%s authAlg=%d privAlg=%d\n", version,
                        Narrow(v1.community).c_str(), Narrow(v3.user.securityName).c_str(),
                        Narrow(v3.user.authPassphrase).c_str(), Narrow(v3.user.privPassphrase).c_str(),
                        v3.user.authProtocol, v3.user.privProtocol);
        }
    }
    C_Finalize();
    return status;
}
