// Prints one registry value as "<type> <hex bytes>", for tests that check what another process
// wrote. Usage: registry_probe ROOT SUBKEY VALUE (ASCII names). Exit status: the error code.

#include "Platform/Registry.h"

#include <cstdio>
#include <string>
#include <vector>

namespace reg = Platform::Registry;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: registry_probe ROOT SUBKEY VALUE\n");
        return 100;
    }
    reg::SetRootDirectory(reg::CurrentUser, argv[1]);
    const std::string subKeyText = argv[2];
    const std::string nameText = argv[3];
    const std::u16string subKey(subKeyText.begin(), subKeyText.end());
    const std::u16string name(nameText.begin(), nameText.end());
    reg::Key key = 0;
    std::uint32_t error = reg::OpenKey(reg::CurrentUser, subKey, reg::AccessRead, &key);
    if (error != reg::Success) {
        return static_cast<int>(error);
    }
    std::vector<std::uint8_t> data(4096);
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    std::uint32_t type = 0;
    error = reg::QueryValue(key, name, &type, data.data(), &size);
    reg::CloseKey(key);
    if (error != reg::Success) {
        return static_cast<int>(error);
    }
    std::printf("%u", type);
    for (std::uint32_t i = 0; i < size; ++i) {
        std::printf(" %02x", data[i]);
    }
    std::printf("\n");
    return 0;
}
