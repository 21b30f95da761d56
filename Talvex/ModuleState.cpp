/*
 * Keeps a pointer to the current module state for each thread; a scope remembers the previous
 * pointer and puts it back, so scopes can nest.
 */
#include "Talvex/ModuleState.h"

#include "Talvex/CTalvexApp.h"

namespace {

thread_local ModuleState* currentState = nullptr;

} // namespace

ModuleState& TalvexModuleState() noexcept
{
    static ModuleState state{&TheApp()};
    return state;
}

ModuleState* CurrentModuleState() noexcept { return currentState; }

ModuleStateScope::ModuleStateScope() noexcept : previous_(currentState) { currentState = &TalvexModuleState(); }

ModuleStateScope::~ModuleStateScope() { currentState = previous_; }
