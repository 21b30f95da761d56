#pragma once
// The library's application object: one static instance, built when the library loads. Its
// start-up only answers success; nothing of the library starts at load (no thread, no COM, no
// socket, no SNMP state), and its exit frees nothing.

class CTalvexApp {
public:
    CTalvexApp() noexcept;
    virtual ~CTalvexApp();
    CTalvexApp(const CTalvexApp&) = delete;
    CTalvexApp& operator=(const CTalvexApp&) = delete;

    virtual bool InitInstance();
    virtual int ExitInstance();
};

// The one instance, built by the first call: when libtalvex.so is loaded, its entry
// (LibraryEntry.cpp) makes that call from a static initialiser, so that the application object
// is complete before its start-up runs whatever the order of the library's initialisers.
CTalvexApp& TheApp() noexcept;
