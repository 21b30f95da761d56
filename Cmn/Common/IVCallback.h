#pragma once
// A callback that a running operation asks whether to go on: the network discovery asks it
// between slices of its work, and the search engine's cancel callback implements it.

namespace VeltrixFramework::Common {

class IVCallback {
public:
    virtual ~IVCallback() = default;
    // True to go on, false to stop.
    virtual bool operator()() = 0;
};

} // namespace VeltrixFramework::Common
