#include "engine/process/lockdown.h"

#include "engine/process/call_filter.h"
#include "engine/process/landlock.h"
#include "engine/process/session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Landlock;
using Session::failure;

namespace {

// ---- Files (Landlock) ----

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string firstSet(const char *name, const char *fallback)
{
    const std::string value = env(name);
    return value.empty() ? env(fallback) : value;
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

// What every engine process reads: the libraries and plugins GStreamer maps while it builds a
// pipeline, and their data in /usr/share. Mapping a library needs no right to execute: that
// is exec's alone.
std::vector<Rule> systemFiles()
{
    std::vector<Rule> rules = {
        {"/usr", Read},
        // The same on systems whose /lib folders are not links into /usr.
        {"/lib", Read},
        {"/lib64", Read},
        {"/lib32", Read},
        {"/libx32", Read},
        // Where the dynamic linker finds a library a plugin opens late.
        {"/etc/ld.so.cache", ReadFile},
        // Seeds the random numbers of the libraries a plugin loads.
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
    return rules;
}

// GStreamer's registry cache: a file named by the user alone (of `access`, what a file takes),
// else its folder in the cache.
Rule registry(Access access)
{
    const std::string named = firstSet("GST_REGISTRY_1_0", "GST_REGISTRY");
    if (!named.empty())
        return {named, access};
    return {joined(xdgFolder("XDG_CACHE_HOME", ".cache"), "/gstreamer-1.0"), access};
}

// A decoder reads; it writes nothing anywhere. Its registry was read before the seal and must
// not be rewritten by a decoder that a hostile file took over.
std::vector<Rule> decoderFiles(int playedFile)
{
    std::vector<Rule> rules = systemFiles();
    rules.push_back(registry(Read));
    // The file played, which GStreamer opens again through the descriptor's link in /proc; the
    // rule holds for that very file, whatever name it has by then.
    rules.push_back({"/proc/self/fd/" + std::to_string(playedFile), ReadFile});
    return rules;
}

// The output reaches the sound server, or ALSA's devices, and nothing of the user's.
std::vector<Rule> outputFiles()
{
    std::vector<Rule> rules = systemFiles();
    // GStreamer rebuilds its registry here after an upgrade.
    rules.push_back(registry(Replace));
    // PulseAudio's client settings, read when the sound output connects.
    rules.push_back({"/etc/pulse", Read});
    // ALSA's settings and devices, when the output falls back to ALSA.
    rules.push_back({"/etc/asound.conf", ReadFile});
    rules.push_back({"/etc/alsa", Read});
    rules.push_back({"/dev/snd", ReadWrite | IoctlDev});
    // Shared memory with the sound server where memfd is not used.
    rules.push_back({"/dev/shm", Replace});
    // The sound server's runtime folder, which PulseAudio's client opens to check it is the
    // user's own before it connects to the socket inside; without it, it finds no server.
    // Connecting to a named socket passes Landlock, so the one PULSE_SERVER names needs no rule.
    const std::string pulseRuntime = env("PULSE_RUNTIME_PATH");
    rules.push_back({!pulseRuntime.empty() ? pulseRuntime : joined(env("XDG_RUNTIME_DIR"), "/pulse"),
                     ReadDir});
    // The cookie that lets the sound server know us, read only.
    rules.push_back({env("PULSE_COOKIE"), ReadFile});
    const std::string config = xdgFolder("XDG_CONFIG_HOME", ".config");
    rules.push_back({joined(config, "/pulse/cookie"), ReadFile});
    rules.push_back({joined(env("HOME"), "/.pulse-cookie"), ReadFile});
    // The user's own PulseAudio client settings, which may name the server or the cookie.
    rules.push_back({joined(config, "/pulse/client.conf"), ReadFile});
    return rules;
}

// ---- System calls (seccomp) ----

constexpr scmp_datum_t Namespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
                                    | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
// Newer than the system's headers; numbered alike on every architecture.
constexpr int FchmodAt2 = 452;
constexpr int SetXattrAt = 463;
constexpr int RemoveXattrAt = 466;

// Refused to every engine process, each for what a process taken over by a hostile file could
// do with it.
void refuseEscapes(CallFilter &filter)
{
    // Become another program, which no filter of ours would hold.
    for (const int call : {SCMP_SYS(execve), SCMP_SYS(execveat)})
        filter.refuse(call, EPERM);
    // Start a process, which the window neither knows of nor ends, and which would outlive the
    // one it came from. glibc falls back to clone when clone3 is missing; clone's flags the
    // filter can read (clone3 keeps them in memory, beyond its reach).
    filter.refuse(SCMP_SYS(clone3), ENOSYS);
    for (const int call : {SCMP_SYS(fork), SCMP_SYS(vfork)})
        filter.refuse(call, EPERM);
    // Read, write or steer the memory and descriptors of the user's other processes.
    for (const int call : {SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
                           SCMP_SYS(pidfd_getfd)})
        filter.refuse(call, EPERM);
    // io_uring performs its requests, new sockets among them, past this filter.
    for (const int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)})
        filter.refuse(call, EPERM);
    // Type into a terminal it was given, or steer the console.
    for (const unsigned long request : {TIOCSTI, TIOCLINUX})
        filter.refuse(SCMP_SYS(ioctl), EPERM, {SCMP_A1_32(SCMP_CMP_EQ, request)});
    // New namespaces, mounts and a user namespace's root: ways around Landlock and the kernel's
    // most attacked code.
    for (const int call : {SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(mount), SCMP_SYS(umount2),
                           SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(open_tree), SCMP_SYS(move_mount),
                           SCMP_SYS(fsopen), SCMP_SYS(fsconfig), SCMP_SYS(fsmount), SCMP_SYS(fspick),
                           SCMP_SYS(mount_setattr)})
        filter.refuse(call, EPERM);
    // Kernel interfaces no player needs and attackers like: programs run in the kernel, its
    // performance counters, page faults handled by us, the user's keys.
    for (const int call : {SCMP_SYS(bpf), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd),
                           SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key)})
        filter.refuse(call, EPERM);
    // What Landlock does not guard: the mode, owner, times and extended attributes of a file
    // opened by name, which would make a user's script executable or hide a change.
    for (const int call : {SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), FchmodAt2,
                           SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat),
                           SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(utimensat), SCMP_SYS(futimesat),
                           SCMP_SYS(setxattr), SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), SetXattrAt,
                           SCMP_SYS(removexattr), SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr),
                           RemoveXattrAt})
        filter.refuse(call, EPERM);
}

// A decoder's calls, as measured (strace -f) on MP3, WAV, MP4/AAC, FLAC and Ogg/Vorbis files
// decoded after the seal by playbin into the output chain and an appsink, and those of the
// host's loop (poll, send, recv on its sockets). Anything else gets EPERM: no socket, connect,
// bind, listen or accept, no ioctl (none was made; isatty() then answers no), no fcntl, no file
// opened to write, no statfs, umask, unlink or ftruncate (orc tries a file for its compiled
// code, then takes anonymous memory).
void allowDecoderCalls(CallFilter &filter)
{
    // Memory: the heap and its arenas, thread stacks, plugins' libraries mapped as they load,
    // orc's code, a large buffer grown in place; the secure memory and the memory policy that
    // libraries libav links probe as they load.
    for (const int call : {SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap),
                           SCMP_SYS(mprotect), SCMP_SYS(madvise), SCMP_SYS(mlock), SCMP_SYS(munlock),
                           SCMP_SYS(get_mempolicy), SCMP_SYS(set_mempolicy)})
        filter.allow(call);
    // GStreamer's streaming threads and GLib's thread pools: a thread, never a process nor a
    // namespace. GLib gives a pool's new threads the scheduling of the one that asked, and
    // complains when it cannot (an unprivileged process cannot raise another's priority);
    // GStreamer names its threads.
    filter.allow(SCMP_SYS(clone), {SCMP_A0_64(SCMP_CMP_MASKED_EQ, CLONE_THREAD | Namespaces, CLONE_THREAD)});
    for (const int call : {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(gettid),
                           SCMP_SYS(getpid), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(sched_getaffinity),
                           SCMP_SYS(sched_getattr), SCMP_SYS(sched_setattr)})
        filter.allow(call);
    filter.allow(SCMP_SYS(prctl), {SCMP_A0_32(SCMP_CMP_EQ, PR_SET_NAME)});
    // Signals: GStreamer catches a crash in a plugin while it loads; a thread signals itself,
    // never another process.
    for (const int call : {SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                           SCMP_SYS(restart_syscall)})
        filter.allow(call);
    const scmp_datum_t self = scmp_datum_t(getpid());
    filter.allow(SCMP_SYS(kill), {SCMP_A0_32(SCMP_CMP_EQ, self)});
    filter.allow(SCMP_SYS(tgkill), {SCMP_A0_32(SCMP_CMP_EQ, self)});
    // Files: the one played and the plugins' libraries, opened to read only (Landlock says
    // which); what is open, read; their state, whether a library's settings are there, and
    // the folders it may list.
    filter.allow(SCMP_SYS(openat), {SCMP_A2_32(SCMP_CMP_MASKED_EQ, O_ACCMODE | O_CREAT | O_TRUNC, O_RDONLY)});
    for (const int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(lseek), SCMP_SYS(close),
                           SCMP_SYS(newfstatat), SCMP_SYS(access), SCMP_SYS(getdents64)})
        filter.allow(call);
    // The window's commands in, reports and sound out, on the sockets it was given, and the
    // host's wake-up; GStreamer's bus and clock wake through a local socket pair, which
    // reaches nobody.
    for (const int call : {SCMP_SYS(write), SCMP_SYS(sendto), SCMP_SYS(sendmsg), SCMP_SYS(recvfrom),
                           SCMP_SYS(recvmsg), SCMP_SYS(poll), SCMP_SYS(ppoll)})
        filter.allow(call);
    filter.allow(SCMP_SYS(socketpair), {SCMP_A0_32(SCMP_CMP_EQ, AF_UNIX)});
    // Not seen on the files, but refused they would end or spin the process: GLib aborts when
    // it can make neither an eventfd nor a pipe for a new main context, and a refused sleep
    // returns at once. The clock's calls are the vDSO's fallback.
    for (const int call : {SCMP_SYS(eventfd2), SCMP_SYS(pipe2), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
                           SCMP_SYS(sched_yield), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
                           SCMP_SYS(gettimeofday)})
        filter.allow(call);
    // What libraries ask of the system: random numbers, the user's id, the memory (glibc's
    // sort sizes its buffer by it).
    for (const int call : {SCMP_SYS(getrandom), SCMP_SYS(getuid), SCMP_SYS(sysinfo)})
        filter.allow(call);
#if defined(__SANITIZE_ADDRESS__)
    // ASan gives each new thread a stack of its own for its crash report, or aborts.
    filter.allow(SCMP_SYS(sigaltstack));
#endif
}

// The output's calls: all but the escapes, a process, and sockets but local ones (the sound
// server is reached through one). Other processes are beyond its signals where Landlock scopes
// them.
void refuseOutputCalls(CallFilter &filter)
{
    refuseEscapes(filter);
    filter.refuse(SCMP_SYS(clone), EPERM, {SCMP_A0_64(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)});
    for (scmp_datum_t space = 1; space != 0; space <<= 1) {
        if (space & Namespaces)
            filter.refuse(SCMP_SYS(clone), EPERM, {SCMP_A0_64(SCMP_CMP_MASKED_EQ, space, space)});
    }
    for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)})
        filter.refuse(call, EAFNOSUPPORT, {SCMP_A0_32(SCMP_CMP_NE, AF_UNIX)});
}

// ---- Limits ----

// What a decoder's address space may grow to. Measured on the fixtures of every format with
// their five or six threads: 0.43 GiB at most (VmPeak), but 0.69 GiB for AAC, which maps libav
// and its many libraries, in a process with the test's Qt libraries mapped too; nearly all of
// it reserved and never touched (each thread's 8 MiB stack, glibc's 64 MiB heap arenas), with
// 56 MiB resident. Twice that leaves room for more threads and arenas and stops a hostile file
// that asks for gigabytes before the system must.
constexpr rlim_t DecoderMemory = rlim_t(1536) << 20;

std::string limit(int resource, rlim_t value)
{
    const rlimit bound{value, value};
    return setrlimit(resource, &bound) == 0 ? std::string() : failure("resource limit", errno);
}

std::string common(bool nothingWritten)
{
    // Setuid programs stay what they are for us too.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failure("no new privileges", errno);
    // Nobody of the user's but root attaches to it or reads its memory from /proc.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return failure("not dumpable", errno);
    // A crash on a hostile file costs that file and leaves no core file of it behind.
    std::string reason = limit(RLIMIT_CORE, 0);
    if (reason.empty() && nothingWritten) {
        // No file grows, whatever Landlock lets through; a write that would is refused
        // (EFBIG) rather than ending the process. Standard error kept on a file is so lost.
        std::signal(SIGXFSZ, SIG_IGN);
        reason = limit(RLIMIT_FSIZE, 0);
    }
    return reason;
}

} // namespace

void bindLifeToParent(pid_t expectedParent)
{
    // Set before the check: a parent that ends after it still ends us, and one that ended
    // before it has left us to another parent.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != expectedParent)
        _exit(1);
}

std::string sealDecoder(int playedFile, std::initializer_list<int> keep)
{
    if (std::string reason = Session::singleThreaded(); !reason.empty())
        return reason;
    std::vector<int> kept(keep);
    kept.push_back(playedFile);
    std::string reason = Session::detach(kept);
    if (reason.empty())
        reason = common(true);
    // The address space bounded; ASan reserves terabytes of shadow memory at start, so under it
    // only the rest applies. No bound on processes: root ignores it, the filter refuses them.
    // No bound on processor time: the window ends a decoder that stops answering.
#if !defined(__SANITIZE_ADDRESS__)
    if (reason.empty())
        reason = limit(RLIMIT_AS, DecoderMemory);
    if (reason.empty())
        reason = limit(RLIMIT_DATA, DecoderMemory);
#endif
    if (reason.empty())
        reason = Landlock::confine(decoderFiles(playedFile));
    if (!reason.empty())
        return reason;
    CallFilter filter(SCMP_ACT_ERRNO(EPERM));
    refuseEscapes(filter);
    allowDecoderCalls(filter);
    return filter.load();
}

std::string lockDownOutput(std::initializer_list<int> keep)
{
    if (std::string reason = Session::singleThreaded(); !reason.empty())
        return reason;
    std::string reason = Session::detach(keep);
    if (reason.empty())
        reason = common(false);
    if (reason.empty())
        reason = Landlock::confine(outputFiles());
    if (!reason.empty())
        return reason;
    CallFilter filter(SCMP_ACT_ALLOW);
    refuseOutputCalls(filter);
    return filter.load();
}
