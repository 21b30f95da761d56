#pragma once
// The module state that the searcher exports switch the calling thread to for the length of a
// call, so that what the class library looks up per module (the application object, resources)
// is this library's and not the host executable's.

class CTalvexApp;

struct ModuleState {
    CTalvexApp* application = nullptr;
};

// The library's own module state.
ModuleState& TalvexModuleState() noexcept;

// The calling thread's current module state; null outside a searcher export (the host's).
ModuleState* CurrentModuleState() noexcept;

// Switches the calling thread to the library's module state and restores the previous one.
class ModuleStateScope {
public:
    ModuleStateScope() noexcept;
    ~ModuleStateScope();
    ModuleStateScope(const ModuleStateScope&) = delete;
    ModuleStateScope& operator=(const ModuleStateScope&) = delete;

private:
    ModuleState* previous_;
};
