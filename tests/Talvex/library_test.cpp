// The shared library as an application loads it: every symbol it needs is resolved, and
// loading and unloading it starts no thread.

#include <dirent.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

TEST(TalvexLibrary, LoadsWithEveryDependencyResolved)
{
    void* handle = dlopen(TALVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    dlclose(handle);
}

// The libraries the library builds on are loaded first, so that the threads they start of
// their own (log4cplus starts some at load) are counted before; the library itself then adds none.
TEST(TalvexLibrary, LoadAndUnloadLeaveTheThreadCountUnchanged)
{
    for (const char* dependency : {"liblog4cplus.so", "libnetsnmp.so.40", "libcurl.so.4"}) {
        ASSERT_NE(dlopen(dependency, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    }
    const int before = ThreadCount();
    void* handle = dlopen(TALVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(ThreadCount(), before) << "loading started a thread";
    ASSERT_EQ(dlclose(handle), 0) << dlerror();
    EXPECT_EQ(ThreadCount(), before) << "unloading left a thread";
}

} // namespace
