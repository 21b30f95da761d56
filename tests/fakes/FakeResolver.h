#pragma once
// A scripted resolver in place of the host's getaddrinfo: it answers the test's list (or its
// error) and records what it was asked, and counts the lists still out.

#include <netdb.h>

#include <string>
#include <vector>

#include "Platform/Winsock.h"
#include "tests/fakes/ScopedService.h"

namespace fakes {

// One element of the answered list.
struct FakeAddrInfoElement {
    std::string address;     // literal, IPv4 or IPv6
    int protocol = 0;        // 0, IPPROTO_TCP, IPPROTO_UDP or another number
    int lengthOverride = -1; // when not -1, the ai_addrlen answered instead of the address's own
    bool noAddress = false;  // an element without ai_addr
};

class FakeResolver final : public Platform::AddrInfoService {
public:
    // The answer: when not 0, an EAI_* failure (with errno set to errnoValue); else the elements.
    int answer = 0;
    int errnoValue = 0;
    std::vector<FakeAddrInfoElement> elements;

    // What the last call asked.
    int calls = 0;
    std::string host;
    bool hostWasNull = false;
    addrinfo hints{};
    // Lists handed out and not freed yet.
    int liveLists = 0;

    // Forgets the script and what was asked; lists still out stay counted.
    void reset()
    {
        answer = 0;
        errnoValue = 0;
        elements.clear();
        calls = 0;
        host.clear();
        hostWasNull = false;
        hints = addrinfo{};
    }

    int getAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) override;
    void freeAddrInfo(addrinfo* list) override;

private:
    ScopedService<Platform::AddrInfoService> installed_{*this};
};

} // namespace fakes
