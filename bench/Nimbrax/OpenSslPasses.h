#pragma once
// The two OpenSSL passes of a benchmark program. OpenSSL reads OPENSSL_ia32cap once at start, so
// the first pass measures OpenSSL with every CPU feature it finds, and the program then runs
// itself again with OPENSSL_ia32cap=0 (OpenSSL's portable code path) in a process of its own.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace NimbraxBench {

// Prints which OpenSSL path this pass measures and keeps the original arguments for the second
// pass (benchmark::Initialize takes its flags out of argv).
inline std::vector<char*> BeginOpenSslPass(int argc, char** argv)
{
    const char* capability = std::getenv("OPENSSL_ia32cap");
    std::printf("== OpenSSL %s (OPENSSL_ia32cap=%s)\n", capability != nullptr ? "capabilities as set" : "with all CPU features",
                capability != nullptr ? capability : "unset");
    std::fflush(stdout);
    std::vector<char*> original(argv, argv + argc);
    original.push_back(nullptr);
    return original;
}

// After a first pass without OPENSSL_ia32cap, runs the program again with OPENSSL_ia32cap=0 and
// waits for it.
inline void RunPortablePass(std::vector<char*>& original)
{
    if (std::getenv("OPENSSL_ia32cap") != nullptr)
        return;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        setenv("OPENSSL_ia32cap", "0", 1);
        execv("/proc/self/exe", original.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
}

} // namespace NimbraxBench
