// The debugger output: texts reach the system log at LOG_DEBUG, as they stand (format characters
// included), in UTF-8; a capture takes them instead while it is installed.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Platform/DebugOutput.h"
#include "tests/fakes/DebugOutputCapture.h"

namespace {

TEST(DebugOutput, CaptureTakesTheTextsInUtf8)
{
    fakes::DebugOutputCapture capture;
    Platform::DebugOutput(u"plain");
    Platform::DebugOutput(u"100% %s %n done");
    Platform::DebugOutput(u"caf\u00e9 \U0001F5A8");
    Platform::DebugOutput(std::u16string(1, char16_t(0xD800)) + u"x");
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"plain", "100% %s %n done", "caf\xc3\xa9 \xf0\x9f\x96\xa8",
                                                         "\xef\xbf\xbdx"}));
}

// The host's sink, met for real: a child process with a private /dev holds the system log's
// socket itself and reads what arrives.
TEST(DebugOutput, HostSinkWritesToTheSystemLogAtDebugLevel)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private /dev";
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        std::string got = "set-up failed";
        if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", "/dev", "tmpfs", 0, nullptr) == 0) {
            const int log = socket(AF_UNIX, SOCK_DGRAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, "/dev/log");
            if (log >= 0 && bind(log, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                Platform::DebugOutput(u"100% %s done \u00e9");
                char buffer[512] = {};
                const ssize_t n = recv(log, buffer, sizeof buffer - 1, 0);
                got = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "nothing arrived";
            }
        }
        (void)!write(fds[1], got.data(), got.size());
        _exit(0);
    }
    close(fds[1]);
    std::string line;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // "<15>" is LOG_USER | LOG_DEBUG; the text ends the line, as it stands.
    EXPECT_EQ(line.rfind("<15>", 0), 0u) << line;
    const std::string text = "100% %s done \xc3\xa9";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), text.size())), text) << line;
}

} // namespace
