#include "engine/process/lockdown.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <csignal>
#include <unistd.h>

// The system's headers stop at Landlock's second version; the kernel knows more. Without this
// right handled, truncate(2) could still cut any of the user's files by name.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {

std::string failure(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

// Landlock confines only the thread that asks for it: a second thread would stay free.
std::string singleThreaded()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return failure("cannot count the threads", errno);
    int count = 0;
    while (const dirent *entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    if (count != 1)
        return "the process has " + std::to_string(count) + " threads; it must lock down with one";
    return {};
}

// ---- Files (Landlock) ----

using Access = __u64;

constexpr Access ReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr Access Read = ReadFile | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr Access ReadWrite = Read | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;
// Writing a file anew beside the old one and renaming it over, as GStreamer saves its registry.
constexpr Access Replace = ReadWrite | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE;
// What a rule on a single file (not a folder) may grant.
constexpr Access OnFile = LANDLOCK_ACCESS_FS_EXECUTE | ReadFile | LANDLOCK_ACCESS_FS_WRITE_FILE
                          | LANDLOCK_ACCESS_FS_TRUNCATE;

// Everything about files that the running kernel's Landlock can refuse and we know of.
Access handledAccess(long abi)
{
    Access handled = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // the first version's thirteen rights
    if (abi >= 2)
        handled |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return handled;
}

struct Rule
{
    std::string path;
    Access access;
};

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The folder an XDG variable names, else its default under the home folder; empty when
// neither is known, so no rule is made for "/.cache" and the like.
std::string xdgFolder(const char *variable, const char *underHome)
{
    const std::string set = env(variable);
    if (!set.empty())
        return set;
    const std::string home = env("HOME");
    return home.empty() ? "" : home + "/" + underHome;
}

std::string joined(const std::string &folder, const char *rest)
{
    return folder.empty() ? "" : folder + rest;
}

// The folders of a colon-separated search path.
std::vector<std::string> searchPath(const std::string &list)
{
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::string firstSet(const char *name, const char *fallback)
{
    const std::string value = env(name);
    return value.empty() ? env(fallback) : value;
}

std::vector<Rule> policy()
{
    std::vector<Rule> rules = {
        // The libraries and plugins GStreamer maps while it builds a pipeline, and their data
        // in /usr/share. Mapping a library needs no right to execute: that is exec's alone.
        {"/usr", Read},
        // The same on systems whose /lib folders are not links into /usr.
        {"/lib", Read},
        {"/lib64", Read},
        {"/lib32", Read},
        {"/libx32", Read},
        // Where the dynamic linker finds a library a plugin opens late.
        {"/etc/ld.so.cache", ReadFile},
        // PulseAudio's client settings, read when the sound output connects.
        {"/etc/pulse", Read},
        // ALSA's settings, read when the output falls back to ALSA.
        {"/etc/asound.conf", ReadFile},
        {"/etc/alsa", Read},
        // ALSA's devices, for that same fallback.
        {"/dev/snd", ReadWrite},
        // Shared memory with the sound server where memfd is not used.
        {"/dev/shm", Replace},
        // PulseAudio's client seeds its random numbers from here.
        {"/dev/urandom", ReadFile},
    };

    // GStreamer's plugins outside /usr: its search paths, else the user's own plugin folder,
    // which it searches unless told where the system's plugins are.
    const std::string systemPlugins = firstSet("GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH");
    std::vector<std::string> plugins = searchPath(firstSet("GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH"));
    for (const std::string &folder : searchPath(systemPlugins))
        plugins.push_back(folder);
    if (systemPlugins.empty())
        plugins.push_back(joined(xdgFolder("XDG_DATA_HOME", ".local/share"), "/gstreamer-1.0/plugins"));
    for (const std::string &folder : plugins)
        rules.push_back({folder, Read});

    // GStreamer's registry cache: a file named by the user is allowed alone, not its folder.
    const std::string registry = firstSet("GST_REGISTRY_1_0", "GST_REGISTRY");
    if (!registry.empty())
        rules.push_back({registry, ReadWrite});
    else
        rules.push_back({joined(xdgFolder("XDG_CACHE_HOME", ".cache"), "/gstreamer-1.0"), Replace});

    // The sound server's runtime folder, which PulseAudio's client opens to check it is the
    // user's own before it connects to the socket inside; without it, it finds no server.
    // Connecting to a named socket passes Landlock, so the one PULSE_SERVER names needs no rule.
    const std::string pulseRuntime = env("PULSE_RUNTIME_PATH");
    rules.push_back({!pulseRuntime.empty() ? pulseRuntime : joined(env("XDG_RUNTIME_DIR"), "/pulse"),
                     LANDLOCK_ACCESS_FS_READ_DIR});

    // The cookie that lets the sound server know us, read only.
    rules.push_back({env("PULSE_COOKIE"), ReadFile});
    const std::string config = xdgFolder("XDG_CONFIG_HOME", ".config");
    rules.push_back({joined(config, "/pulse/cookie"), ReadFile});
    rules.push_back({joined(env("HOME"), "/.pulse-cookie"), ReadFile});
    // The user's own PulseAudio client settings, which may name the server or the cookie.
    rules.push_back({joined(config, "/pulse/client.conf"), ReadFile});
    return rules;
}

std::string restrictFiles(int playedFile)
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0) {
        if (errno != ENOSYS && errno != EOPNOTSUPP)
            return failure("Landlock", errno);
        std::fputs("This kernel has no Landlock: the engine runs without limits on the files it "
                   "may open.\n", stderr);
        return {};
    }

    landlock_ruleset_attr attributes = {};
    attributes.handled_access_fs = handledAccess(abi);
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return failure("Landlock", errno);

    std::vector<Rule> rules = policy();
    // The file played, which GStreamer opens again through the descriptor's link in /proc; the
    // rule holds for that very file, whatever name it has by then.
    rules.push_back({"/proc/self/fd/" + std::to_string(playedFile), ReadFile});
    for (const Rule &rule : rules) {
        // A folder that is not there holds nothing to allow.
        const int fd = rule.path.empty() ? -1 : open(rule.path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        landlock_path_beneath_attr beneath = {};
        beneath.parent_fd = fd;
        beneath.allowed_access = rule.access & attributes.handled_access_fs;
        if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
            beneath.allowed_access &= OnFile;
        const long added = beneath.allowed_access == 0
                               ? 0
                               : syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH,
                                         &beneath, 0);
        const int error = errno;
        close(fd);
        if (added < 0) {
            close(ruleset);
            return failure("Landlock rule for " + rule.path, error);
        }
    }

    const long restricted = syscall(SYS_landlock_restrict_self, ruleset, 0);
    const int error = errno;
    close(ruleset);
    return restricted < 0 ? failure("Landlock", error) : std::string();
}

// ---- System calls (seccomp) ----

struct Refusal
{
    int call;
    int error;
};

std::string filterCalls()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return "seccomp: cannot make a filter";
    const Refusal refusals[] = {
        // A decoder taken over by a hostile file must not become another program.
        {SCMP_SYS(execve), EPERM},
        {SCMP_SYS(execveat), EPERM},
        // Nor read, write or steer the memory and descriptors of the user's other processes.
        {SCMP_SYS(ptrace), EPERM},
        {SCMP_SYS(process_vm_readv), EPERM},
        {SCMP_SYS(process_vm_writev), EPERM},
        {SCMP_SYS(pidfd_getfd), EPERM},
        // io_uring performs its requests, new sockets among them, past this filter.
        {SCMP_SYS(io_uring_setup), EPERM},
        {SCMP_SYS(io_uring_enter), EPERM},
        {SCMP_SYS(io_uring_register), EPERM},
    };
    int result = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 1);
    // Every thread alike, should any exist by now.
    if (result == 0)
        result = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    for (const Refusal &refusal : refusals) {
        if (result == 0)
            result = seccomp_rule_add(filter, SCMP_ACT_ERRNO(refusal.error), refusal.call, 0);
    }
    // No network: the sound server is reached through a local socket, nothing else is needed.
    for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)}) {
        if (result == 0)
            result = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EAFNOSUPPORT), call, 1,
                                      SCMP_A0(SCMP_CMP_NE, AF_UNIX));
    }
    if (result == 0)
        result = seccomp_load(filter);
    seccomp_release(filter);
    return result == 0 ? std::string() : failure("seccomp", -result);
}

} // namespace

std::string lockDown(int playedFile)
{
    if (std::string reason = singleThreaded(); !reason.empty())
        return reason;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failure("no new privileges", errno);
    if (std::string reason = restrictFiles(playedFile); !reason.empty())
        return reason;
    return filterCalls();
}

void bindLifeToParent(int socket)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid != getppid())
        _exit(0);
}

std::string sealDecoder(int playedFile, std::initializer_list<int>)
{
    return lockDown(playedFile);
}

std::string lockDownOutput(std::initializer_list<int>)
{
    return lockDown(-1);
}
