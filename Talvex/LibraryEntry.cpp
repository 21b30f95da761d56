// The library's entry and exit: when libtalvex.so is loaded the application object's start-up
// runs, when it is unloaded its exit. Both run after the static initialisers and before the
// static destructors of the library.

#include "Talvex/CTalvexApp.h"

namespace {

__attribute__((constructor)) void LibraryLoaded() { theApp.InitInstance(); }

__attribute__((destructor)) void LibraryUnloaded() { theApp.ExitInstance(); }

} // namespace
