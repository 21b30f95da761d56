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

// The one instance.
extern CTalvexApp theApp;
