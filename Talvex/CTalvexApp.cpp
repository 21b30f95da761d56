/*
 * Keeps the application object in a function-local static, which C++ constructs once even under
 * concurrent first calls.
 */
#include "Talvex/CTalvexApp.h"

CTalvexApp::CTalvexApp() noexcept = default;
CTalvexApp::~CTalvexApp() = default;

bool CTalvexApp::InitInstance() { return true; }

int CTalvexApp::ExitInstance() { return 0; }

CTalvexApp& TheApp() noexcept
{
    static CTalvexApp application;
    return application;
}
