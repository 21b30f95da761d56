// A small shared library that asks for its own folder, as the library does to find its
// companions.
#include <string>

#include "Platform/ModuleFileName.h"

extern "C" __attribute__((visibility("default"))) const char* ModuleFolderOfThisLibrary()
{
    static std::string folder;
    if (Platform::ModuleFolder(&folder) != 0) {
        folder = "error";
    }
    return folder.c_str();
}
