#pragma once
// A scripted listing of the host's interfaces: the records a test gives, and failures of the
// calls it names.

#include <map>
#include <vector>

#include "Platform/InterfaceList.h"
#include "tests/fakes/ScopedService.h"

namespace fakes {

class FakeInterfaceList final : public Platform::InterfaceListService {
public:
    explicit FakeInterfaceList(std::vector<Platform::InterfaceAddress> records = {}) : records(std::move(records)) {}

    // What every call appends.
    std::vector<Platform::InterfaceAddress> records;
    // When not 0, every call fails with this socket error.
    int error = 0;

    // The call of this number (1 for the first) fails with error.
    void failCall(int number, int socketError) { failing_[number] = socketError; }
    int calls() const noexcept { return calls_; }

    int listInterfaceAddresses(std::vector<Platform::InterfaceAddress>& out) override
    {
        ++calls_;
        const auto failing = failing_.find(calls_);
        const int answer = failing != failing_.end() ? failing->second : error;
        if (answer != 0) {
            return answer;
        }
        out.insert(out.end(), records.begin(), records.end());
        return 0;
    }

private:
    std::map<int, int> failing_;
    int calls_ = 0;
    ScopedService<Platform::InterfaceListService> installed_{*this};
};

} // namespace fakes
