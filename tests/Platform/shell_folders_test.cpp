// The user's folders: the XDG variables, the home folder from HOME or the passwd entry, and an
// error (never a shared folder) for a user without a home; the registry's user root and the
// lock folder follow them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "Platform/NamedMutex.h"
#include "Platform/Registry.h"
#include "Platform/ShellFolders.h"
#include "Platform/SystemError.h"
#include "tests/fakes/FakeShellFolders.h"

namespace {

namespace fs = std::filesystem;
namespace reg = Platform::Registry;
using Platform::ShellFolder;

// Sets or unsets environment variables for the life of the object.
class ScopedEnvironment {
public:
    void set(const char* name, const std::optional<std::string>& value)
    {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string Folder(ShellFolder folder, bool create = false, std::uint32_t* error = nullptr)
{
    std::string path;
    const std::uint32_t answer = Platform::GetShellFolderPath(folder, create, &path);
    if (error != nullptr) {
        *error = answer;
    }
    return path;
}

class ShellFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/shell-folders-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path base_;
};

TEST_F(ShellFolders, VariablesThenTheHomeFolder)
{
    const std::string home = (base_ / "home").string();
    const struct {
        const char* label;
        std::optional<std::string> config, data;
        std::string user, common;
    } cases[] = {
        {"both variables set", "/xdg/config", "/xdg/data", "/xdg/config", "/xdg/data"},
        {"both unset", std::nullopt, std::nullopt, home + "/.config", home + "/.local/share"},
        {"empty", "", "", home + "/.config", home + "/.local/share"},
        {"relative paths do not count", "config", "data", home + "/.config", home + "/.local/share"},
        {"one of them set", std::nullopt, "/xdg/data", home + "/.config", "/xdg/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnvironment environment;
        environment.set("HOME", home);
        environment.set("XDG_CONFIG_HOME", c.config);
        environment.set("XDG_DATA_HOME", c.data);
        std::uint32_t error = 1;
        EXPECT_EQ(Folder(ShellFolder::UserAppData, false, &error), c.user);
        EXPECT_EQ(error, Platform::ErrorSuccess);
        EXPECT_EQ(Folder(ShellFolder::CommonAppData), c.common);
        EXPECT_EQ(reg::RootDirectory(reg::CurrentUser), c.user + "/veltrix/registry");
    }
    EXPECT_FALSE(fs::exists(home)) << "nothing is made unless asked";
}

TEST_F(ShellFolders, MissingFoldersAreMadePrivate)
{
    ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", (base_ / "deep" / "config").string());
    environment.set("XDG_DATA_HOME", (base_ / "data").string());
    for (const ShellFolder folder : {ShellFolder::UserAppData, ShellFolder::CommonAppData}) {
        std::uint32_t error = 1;
        const std::string path = Folder(folder, true, &error);
        EXPECT_EQ(error, Platform::ErrorSuccess);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u) << path;
    }
    struct stat st {};
    ASSERT_EQ(stat((base_ / "deep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "a missing parent is private too";

    // A file where the folder should be is an error, not a folder elsewhere.
    environment.set("XDG_DATA_HOME", (base_ / "a-file").string());
    std::ofstream((base_ / "a-file").string()) << "x";
    std::uint32_t error = 0;
    Folder(ShellFolder::CommonAppData, true, &error);
    EXPECT_EQ(error, Platform::ErrorAccessDenied);
}

// Runs checks in a child process whose HOME and XDG variables are gone, as a user of uid (a
// uid without a passwd entry, or the caller's own). The child's exit code holds one bit per
// failed check.
int InChildWithoutHome(uid_t uid, int (*checks)())
{
    const pid_t child = fork();
    if (child == 0) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            unsetenv(name);
        }
        if (uid != geteuid() && setuid(uid) != 0) {
            _exit(255);
        }
        _exit(checks());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

TEST_F(ShellFolders, WithoutHomeThePasswdEntryCounts)
{
    const int failed = InChildWithoutHome(geteuid(), [] {
        const std::string home = Platform::UserHomeFolder();
        int bits = 0;
        if (home.empty() || home[0] != '/') {
            bits |= 1;
        }
        if (Folder(ShellFolder::UserAppData) != home + "/.config") {
            bits |= 2;
        }
        if (Folder(ShellFolder::CommonAppData) != home + "/.local/share") {
            bits |= 4;
        }
        return bits;
    });
    EXPECT_EQ(failed, 0);
}

// A user with neither HOME nor a passwd entry has no folders: every per-user place answers an
// error, and nothing is made in the system's shared temporary folder.
TEST_F(ShellFolders, NoHomeAtAllIsAnError)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to become a user without a passwd entry";
    }
    const int failed = InChildWithoutHome(54321, [] {
        int bits = 0;
        std::uint32_t error = 0;
        if (!Folder(ShellFolder::UserAppData, true, &error).empty() || error != Platform::ErrorPathNotFound) {
            bits |= 1;
        }
        if (!Folder(ShellFolder::CommonAppData, true, &error).empty() || error != Platform::ErrorPathNotFound) {
            bits |= 2;
        }
        if (!reg::RootDirectory(reg::CurrentUser).empty()) {
            bits |= 4;
        }
        reg::Key key = 0;
        if (reg::CreateKey(reg::CurrentUser, u"Software\\Veltrix", reg::AccessWrite, &key) != reg::PathNotFound) {
            bits |= 8;
        }
        if (reg::OpenKey(reg::CurrentUser, u"", reg::AccessRead, &key) != reg::PathNotFound) {
            bits |= 16;
        }
        if (Platform::NamedMutex::Create(u"cache", false, &error) || error != Platform::ErrorPathNotFound) {
            bits |= 32;
        }
        if (!Platform::NamedMutexFilePath(u"cache").empty()) {
            bits |= 64;
        }
        return bits;
    });
    EXPECT_EQ(failed, 0);
}

// The registry's user root follows the shell folder service, a fake one included.
TEST_F(ShellFolders, RegistryUserRootFollowsTheFolders)
{
    reg::SetRootDirectory(reg::CurrentUser, "");
    fakes::FakeShellFolders folders((base_ / "config").string(), (base_ / "data").string());
    EXPECT_EQ(reg::RootDirectory(reg::CurrentUser), (base_ / "config").string() + "/veltrix/registry");
    folders.error = Platform::ErrorPathNotFound;
    EXPECT_EQ(reg::RootDirectory(reg::CurrentUser), "");
    reg::Key key = 0;
    EXPECT_EQ(reg::CreateKey(reg::CurrentUser, u"Software", reg::AccessWrite, &key), reg::PathNotFound);
}

} // namespace
