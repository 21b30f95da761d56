/*
 * Builds a throwaway test network out of Linux network namespaces and runs code or programs inside
 * it. LabHost values describe simulated hosts and derive their addresses from a link and a host
 * number. LabNetwork::up writes those descriptions to a layout file and hands it to the lab script
 * through RunProgram, and down asks the script to remove the result. The random run name chosen in
 * up ties everything together, since namespace names and state paths are built from it. The
 * accessors and the two ways of entering a namespace are therefore useful only after up has
 * succeeded.
 */
#include "tests/lab/LabNetwork.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace TalvexLab {

namespace {

// httpFolder and agentPids append the run name to this root; nothing here creates the folder.
const char* const kStateRoot = "/run/talvex-lab";

std::string NewRunName()
{
    std::random_device random;
    char name[16];
    // The mask keeps 24 bits, so the name has a fixed length of eight characters, such as
    // tl00a3f9, and fits the buffer with its terminator.
    std::snprintf(name, sizeof name, "tl%06x", static_cast<unsigned>(random()) & 0xffffffu);
    return name;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

std::string LabHost::ipv4() const
{
    // Link 2, host 11 gives 198.18.2.11.
    return "198.18." + std::to_string(link) + "." + std::to_string(number);
}

std::string LabHost::ipv6() const
{
    // The decimal digits of the link and host numbers are written as they stand (host 11 is ::11).
    return "2001:db8:198:" + std::to_string(18 + link) + "::" + std::to_string(number);
}

std::string LabHost::linkLocal() const
{
    // EUI-64 of 02:18:00:LL:00:NN with the universal/local bit flipped: 0018:00ff:feLL:00NN.
    char text[48];
    // Unlike ipv6(), the numbers are hexadecimal here: link 1, host 11 gives fe80::18:ff:fe01:b.
    std::snprintf(text, sizeof text, "fe80::18:ff:fe%02x:%x", link & 0xff, number & 0xff);
    return text;
}

std::string LabHost::mappedIPv6() const
{
    // Dropping "fe80::" leaves the four interface groups, which follow a four-group prefix to make
    // a full address. Link 1, host 11 gives 2001:db8:198:19:18:ff:fe01:b.
    const std::string prefix = "fe80::";
    return "2001:db8:198:" + std::to_string(18 + link) + ":" + linkLocal().substr(prefix.size());
}

std::string LabHost::name() const
{
    return std::to_string(link) + "." + std::to_string(number);
}

namespace {

LabHost MakeHost(int link, int number, Agent agent, std::string data)
{
    LabHost host;
    host.link = link;
    host.number = number;
    host.agent = agent;
    host.data = std::move(data);
    return host;
}

} // namespace

// The snmprec argument is the text of the data, not a path; up() writes it to a file of its own.
LabHost SnmpsimHost(int link, int number, std::string snmprec)
{
    return MakeHost(link, number, Agent::Snmpsim, std::move(snmprec));
}

LabHost SnmpdHost(int link, int number, std::string config)
{
    return MakeHost(link, number, Agent::Snmpd, std::move(config));
}

LabHost PlainHost(int link, int number)
{
    return MakeHost(link, number, Agent::None, {});
}

// Takes and returns the host by value, so it can be nested with WithHttp around any of the host
// makers.
LabHost Unmapped(LabHost host)
{
    host.unmapped = true;
    return host;
}

LabHost WithHttp(LabHost host, std::string dir)
{
    host.httpDir = std::move(dir);
    return host;
}

// The client takes host number 1 on each link, so ClientIPv4(2) is 198.18.2.1. A LabHost numbered
// 1 would get the same address.
std::string ClientIPv4(int link)
{
    return PlainHost(link, 1).ipv4();
}

std::string ClientIPv6(int link)
{
    return PlainHost(link, 1).ipv6();
}

std::string ClientLinkLocal(int link)
{
    return PlainHost(link, 1).linkLocal();
}

// Only the exact text "true" counts; an unset variable, "1" or "TRUE" gives false.
bool InCI()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Returns the exit status, or -1 if the program could not be started or did not exit normally.
// Standard output and standard error arrive interleaved in one text.
int RunProgram(const std::vector<std::string>& argv, std::string* output)
{
    if (argv.empty())
        return -1;
    int pipeEnds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 as
    // descriptors 1 and 2 do not inherit the flag and survive.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    // The parent must drop its own write end before reading, or the loop below would never see end
    // of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // posix_spawnp returns its error number directly, so errno is not consulted.
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        if (output != nullptr)
            *output = "cannot run " + argv[0] + ": " + std::strerror(spawned);
        return -1;
    }
    std::string text;
    char buffer[4096];
    // The pipe is drained before waitpid because a child with more output than the pipe holds
    // would block and never exit. Reading ends once no process holds the write end any more.
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int LabNetwork::Script(const std::vector<std::string>& arguments, std::string* output)
{
    std::vector<std::string> argv{"bash", TALVEX_LAB_SCRIPT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, output);
}

std::vector<std::string> LabNetwork::AllNamespaces()
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code form, a missing folder yields an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error))
        names.push_back(entry.path().filename().string());
    return names;
}

LabNetwork::LabNetwork(std::vector<LabHost> hosts, int links) : hosts_(std::move(hosts)), links_(links) {}

LabNetwork::~LabNetwork()
{
    down();
}

// Calling it again while the lab is up changes nothing. On failure, why holds the reason and up_
// stays false, so down() will not run the script.
bool LabNetwork::up(std::string& why)
{
    if (up_)
        return true;
    if (::geteuid() != 0) {
        why = "not running as root";
        return false;
    }
    // Read permission is enough because Script passes the file to bash as an argument.
    if (::access(TALVEX_LAB_SCRIPT, R_OK) != 0) {
        why = std::string("cannot read ") + TALVEX_LAB_SCRIPT;
        return false;
    }
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char dirTemplate[] = "/tmp/talvex-lab-XXXXXX";
    if (::mkdtemp(dirTemplate) == nullptr) {
        why = std::string("cannot make a work folder: ") + std::strerror(errno);
        return false;
    }
    workDir_ = dirTemplate;

    // The layout is one line per item: links first, then each host followed by its optional
    // unmapped and http lines. Host 11 on link 0 without an agent becomes "host 0 11 none".
    std::ostringstream layout;
    for (int link = 0; link < links_; ++link)
        layout << "link " << link << "\n";
    for (const LabHost& host : hosts_) {
        const std::string file = workDir_ + "/h" + std::to_string(host.link) + "-" + std::to_string(host.number);
        switch (host.agent) {
        case Agent::None:
            layout << "host " << host.link << " " << host.number << " none\n";
            break;
        case Agent::Snmpsim:
            if (!WriteFile(file + ".snmprec", host.data)) {
                why = "cannot write " + file + ".snmprec";
                return false;
            }
            layout << "host " << host.link << " " << host.number << " snmpsim " << file << ".snmprec\n";
            break;
        case Agent::Snmpd:
            if (!WriteFile(file + ".conf", host.data)) {
                why = "cannot write " + file + ".conf";
                return false;
            }
            layout << "host " << host.link << " " << host.number << " snmpd " << file << ".conf\n";
            break;
        }
        if (host.unmapped)
            layout << "unmapped " << host.link << " " << host.number << "\n";
        if (!host.httpDir.empty())
            layout << "http " << host.link << " " << host.number << " " << host.httpDir << "\n";
    }
    const std::string layoutPath = workDir_ + "/layout";
    if (!WriteFile(layoutPath, layout.str())) {
        why = "cannot write " + layoutPath;
        return false;
    }

    // Names are drawn at random by every lab of every test process running at once; a name that
    // another run holds already is drawn again.
    std::string output;
    int status = -1;
    for (int attempt = 0; attempt < 5; ++attempt) {
        run_ = NewRunName();
        // Only a failure whose output contains "exists already" leads to another name; any other
        // failure ends the loop at once.
        status = Script({"up", run_, layoutPath, "--owner", std::to_string(::getpid())}, &output);
        if (status == 0 || output.find("exists already") == std::string::npos)
            break;
    }
    // The script keeps its own copies of the agents' data, so the work folder can go now: a
    // test killed later leaves nothing here.
    std::error_code error;
    std::filesystem::remove_all(workDir_, error);
    workDir_.clear();
    if (status != 0) {
        why = "scripts/lab up failed (status " + std::to_string(status) + "): " + output;
        return false;
    }
    up_ = true;
    return true;
}

bool LabNetwork::down()
{
    // run_ is kept, so existingNamespaces() can still look for leftovers of this run afterwards.
    bool ok = true;
    if (up_) {
        std::string output;
        if (Script({"down", run_}, &output) != 0) {
            ADD_FAILURE() << "scripts/lab down " << run_ << " failed: " << output;
            ok = false;
        }
        // Cleared even when the script failed, so the destructor does not repeat the attempt and
        // report it twice.
        up_ = false;
    }
    if (!workDir_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(workDir_, error);
        workDir_.clear();
    }
    return ok;
}

std::string LabNetwork::clientNamespace() const
{
    return run_ + "-c";
}

std::string LabNetwork::hostNamespace(const LabHost& host) const
{
    return run_ + "-h" + std::to_string(host.link) + "-" + std::to_string(host.number);
}

std::vector<std::string> LabNetwork::existingNamespaces() const
{
    std::vector<std::string> mine;
    if (run_.empty())
        return mine;
    // The names come from the system rather than from hosts_, so the result shows what really
    // exists. The prefix covers both the client's "-c" and the hosts' "-h" names.
    for (const std::string& name : AllNamespaces())
        if (name.rfind(run_ + "-", 0) == 0)
            mine.push_back(name);
    return mine;
}

std::string LabNetwork::httpFolder(const LabHost& host) const
{
    return std::string(kStateRoot) + "/" + run_ + "/h" + std::to_string(host.link) + "-" + std::to_string(host.number) +
           "/http";
}

std::vector<int> LabNetwork::agentPids() const
{
    std::vector<int> pids;
    std::ifstream in(std::string(kStateRoot) + "/" + run_ + "/agents");
    int pid = 0;
    std::string ns;
    // Each entry is a number and a word; the word is read only to reach the next number. A missing
    // file gives an empty list.
    while (in >> pid >> ns)
        pids.push_back(pid);
    return pids;
}

// True means that fn ran, not that what it did succeeded. It runs on another thread, so
// thread-local state of the caller is not visible to it, and an exception leaving it would
// terminate the process.
bool LabNetwork::runInNamespace(const std::string& ns, const std::function<void()>& fn, std::string* why) const
{
    const std::string path = "/run/netns/" + ns;
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        if (why != nullptr)
            *why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bool entered = false;
    int error = 0;
    // setns of the network namespace changes only the calling thread, so the test's other
    // threads (and its next steps) stay where they were.
    std::thread worker([&] {
        if (::setns(handle, CLONE_NEWNET) != 0) {
            // errno belongs to each thread, so the worker copies it for the caller to report.
            error = errno;
            return;
        }
        entered = true;
        fn();
    });
    // Joining before anything else keeps the captured locals and the namespace handle alive while
    // the worker uses them.
    worker.join();
    ::close(handle);
    if (!entered && why != nullptr)
        *why = "cannot enter " + ns + ": " + std::strerror(error);
    return entered;
}

// Runs a separate program through the ip tool, whereas runInNamespace runs a function inside this
// process. The result follows RunProgram, and a failure of ip itself also shows up as a nonzero
// status with its message in output.
int LabNetwork::execIn(const std::string& ns, const std::vector<std::string>& argv, std::string* output) const
{
    std::vector<std::string> command{"ip", "netns", "exec", ns};
    command.insert(command.end(), argv.begin(), argv.end());
    return RunProgram(command, output);
}

} // namespace TalvexLab
