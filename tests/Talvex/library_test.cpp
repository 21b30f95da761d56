// The shared library loads on its own: every symbol it needs is resolved.

#include <dlfcn.h>

#include <gtest/gtest.h>

TEST(TalvexLibrary, LoadsWithEveryDependencyResolved)
{
    void* handle = dlopen(TALVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    dlclose(handle);
}
