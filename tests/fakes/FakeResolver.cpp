/*
 * Answers a lookup with a linked addrinfo list built afresh from the scripted elements, or with
 * the scripted error, after noting what was asked. Each node and its address are separate heap
 * blocks, so a list from getAddrInfo must come back to freeAddrInfo here and not to the host's
 * freeaddrinfo. An empty script succeeds with a null list, which liveLists does not count.
 */
#include "tests/fakes/FakeResolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>

namespace fakes {

int FakeResolver::getAddrInfo(const char* askedHost, const char*, const addrinfo* askedHints, addrinfo** result)
{
    ++calls;
    hostWasNull = askedHost == nullptr;
    host = askedHost != nullptr ? askedHost : "";
    hints = askedHints != nullptr ? *askedHints : addrinfo{};
    if (answer != 0) {
        errno = errnoValue;
        return answer;
    }
    addrinfo* head = nullptr;
    // Points at the link to fill next, so the list keeps the script's order without a special case
    // for the first element.
    addrinfo** tail = &head;
    for (const FakeAddrInfoElement& e : elements) {
        auto* element = new addrinfo{};
        element->ai_protocol = e.protocol;
        element->ai_socktype = e.protocol == IPPROTO_TCP ? SOCK_STREAM : SOCK_DGRAM;
        if (!e.noAddress) {
            // freeAddrInfo deletes the block as this same type, whichever family is written into
            // it.
            auto* storage = new sockaddr_storage{};
            if (e.address.find(':') != std::string::npos) {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
                v6->sin6_family = AF_INET6;
                inet_pton(AF_INET6, e.address.c_str(), &v6->sin6_addr);
                element->ai_addrlen = sizeof(sockaddr_in6);
            } else {
                auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
                v4->sin_family = AF_INET;
                inet_pton(AF_INET, e.address.c_str(), &v4->sin_addr);
                element->ai_addrlen = sizeof(sockaddr_in);
            }
            element->ai_family = storage->ss_family;
            element->ai_addr = reinterpret_cast<sockaddr*>(storage);
        }
        // Comes last so that it wins over the address's own length; 0 is a valid override.
        if (e.lengthOverride >= 0) {
            element->ai_addrlen = static_cast<socklen_t>(e.lengthOverride);
        }
        *tail = element;
        tail = &element->ai_next;
    }
    if (head != nullptr) {
        ++liveLists;
    }
    *result = head;
    return 0;
}

void FakeResolver::freeAddrInfo(addrinfo* list)
{
    --liveLists;
    while (list != nullptr) {
        addrinfo* next = list->ai_next;
        delete reinterpret_cast<sockaddr_storage*>(list->ai_addr);
        delete list;
        list = next;
    }
}

} // namespace fakes
