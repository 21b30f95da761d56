// Before the first Configure, and after one whose property file is missing, log lines go
// nowhere: a process that logs at every level without a set-up writes nothing to its standard
// error (log4cplus, left without an appender, would say there that none could be found).

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

// Runs the program with its standard error (and output) into a pipe; its exit status and what
// it wrote.
int RunCapturing(const char* program, std::string& written)
{
    int ends[2];
    if (pipe(ends) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    char* const argv[] = {const_cast<char*>(program), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        return -1;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;) written.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LoggerBeforeConfiguration, WritesNothingToStandardError)
{
    std::string written;
    EXPECT_EQ(RunCapturing(TALVEX_QUIET_CHILD, written), 0);
    EXPECT_EQ(written, "");
}

}  // namespace
