// A second process for the named mutex tests:
//   named_mutex_probe path NAME             prints the lock file of NAME
//   named_mutex_probe hold NAME             takes the mutex, prints the wait's answer, then sleeps
//   named_mutex_probe count NAME FILE N     N times: under the mutex, adds one to the number in FILE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Platform/NamedMutex.h"

namespace {

std::u16string Wide(const char* text)
{
    return std::u16string(text, text + std::strlen(text));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "path") == 0) {
        std::printf("%s\n", Platform::NamedMutexFilePath(Wide(argv[2])).c_str());
        return 0;
    }
    if (argc < 3) {
        return 2;
    }
    auto mutex = Platform::NamedMutex::Create(Wide(argv[2]), false);
    if (!mutex) {
        return 3;
    }
    if (std::strcmp(argv[1], "hold") == 0) {
        std::printf("%u\n", mutex->wait(Platform::Infinite));
        std::fflush(stdout);
        while (true) {
            pause();
        }
    }
    if (std::strcmp(argv[1], "count") == 0 && argc == 5) {
        const int rounds = std::atoi(argv[4]);
        for (int i = 0; i < rounds; ++i) {
            if (mutex->wait(Platform::Infinite) != Platform::WaitObject0) {
                return 4;
            }
            long value = 0;
            {
                std::ifstream in(argv[3]);
                in >> value;
            }
            {
                std::ofstream out(argv[3], std::ios::trunc);
                out << value + 1 << '\n';
            }
            if (!mutex->release()) {
                return 5;
            }
        }
        return 0;
    }
    return 2;
}
