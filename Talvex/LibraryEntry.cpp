// The library's entry and exit: when libtalvex.so is loaded the application object's start-up
// runs, when it is unloaded its exit, before the application object is destroyed.

#include "Talvex/CTalvexApp.h"

namespace {

class LibraryEntry {
public:
    LibraryEntry() { TheApp().InitInstance(); }
    ~LibraryEntry() { TheApp().ExitInstance(); }
};

const LibraryEntry entry;

} // namespace
