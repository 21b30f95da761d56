#include "Talvex/CTalvexApp.h"

CTalvexApp theApp;

CTalvexApp::CTalvexApp() noexcept = default;
CTalvexApp::~CTalvexApp() = default;

bool CTalvexApp::InitInstance() { return true; }

int CTalvexApp::ExitInstance() { return 0; }
