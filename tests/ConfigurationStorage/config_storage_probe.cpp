// Reads back, in a process of its own, the values ConfigStorageTest.ValuesSurviveTheProcess
// wrote, and prints them as "user=<text> version=<number>". Usage: config_storage_probe ROOT.

#include "Cmn/Common/ConfigurationStorage/VConfigStorageFactory.h"
#include "Cmn/Common/VNarrowString.h"
#include "Platform/Registry.h"
#include "tests/ConfigurationStorage/TestProviders.h"

#include <cstdio>

using namespace VeltrixFramework::Common;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: config_storage_probe ROOT\n");
        return 100;
    }
    Platform::Registry::SetRootDirectory(Platform::Registry::CurrentUser, argv[1]);
    VSP<VConfigurationStorage> storage = VConfigStorageFactory::Create(
        VStorageKind::Registry, VSP<VeltrixFramework::VCryptoProvider>(new StorageTest::XorProvider(0x5A)));
    if (!storage || !storage->open(VString(u"HKEY_CURRENT_USER\\Software\\Veltrix\\SNMP"), 1) || !storage->isOpen()) {
        return 1;
    }
    VString user;
    std::uint32_t version = 0;
    if (!storage->getString(VString(u"Auth_Username"), user, true) ||
        !storage->getUInt32(VString(u"SNMP"), version, false)) {
        return 2;
    }
    VNarrowString text;
    text.assignUtf8(user.data());
    std::printf("user=%s version=%u\n", text.data(), version);
    return 0;
}
