#include "engine/process/landlock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Landlock {

namespace {

// The ruleset's attributes as the sixth version has them; the system's header has only the
// first member. An older kernel takes the larger structure while what it does not know is zero.
struct RulesetAttributes
{
    std::uint64_t handledFiles;
    std::uint64_t handledPorts;
    std::uint64_t scoped;
};

constexpr std::uint64_t BindTcp = 1ULL << 0;
constexpr std::uint64_t ConnectTcp = 1ULL << 1;
constexpr std::uint64_t ScopeAbstractSockets = 1ULL << 0;
constexpr std::uint64_t ScopeSignals = 1ULL << 1;

// What a rule on a single file (not a folder) may grant.
constexpr Access OnFile = Execute | ReadFile | WriteFile | Truncate | IoctlDev;

std::string failure(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

// Everything the running kernel's Landlock can refuse and we know of.
RulesetAttributes handled(long abi)
{
    RulesetAttributes attributes = {};
    attributes.handledFiles = (1ULL << 13) - 1; // the first version's thirteen rights
    if (abi >= 2)
        attributes.handledFiles |= 1ULL << 13; // moving a file between folders
    if (abi >= 3)
        attributes.handledFiles |= Truncate;
    if (abi >= 4)
        attributes.handledPorts = BindTcp | ConnectTcp;
    if (abi >= 5)
        attributes.handledFiles |= IoctlDev;
    if (abi >= 6)
        attributes.scoped = ScopeAbstractSockets | ScopeSignals;
    return attributes;
}

// The part of what the kernel cannot refuse that matters here, said once a process.
void sayWhatIsMissing(long abi)
{
    static bool said = false;
    if (said || abi >= 6)
        return;
    said = true;
    std::fputs(abi < 0 ? "This kernel has no Landlock: the engine runs without limits on the files "
                         "it may open.\n"
                       : "This kernel's Landlock cannot keep the engine from abstract local sockets "
                         "and from signalling other processes.\n",
               stderr);
}

// One rule; false with errno set when the kernel refuses it.
bool add(int ruleset, const Rule &rule, Access handled)
{
    // A folder that is not there holds nothing to allow.
    const int fd = rule.path.empty() ? -1 : open(rule.path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st;
    landlock_path_beneath_attr beneath = {};
    beneath.parent_fd = fd;
    beneath.allowed_access = rule.access & handled;
    if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        beneath.allowed_access &= OnFile;
    const bool added = beneath.allowed_access == 0
                       || syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return added;
}

} // namespace

std::string confine(const std::vector<Rule> &rules)
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0 && errno != ENOSYS && errno != EOPNOTSUPP)
        return failure("Landlock", errno);
    sayWhatIsMissing(abi);
    if (abi < 0)
        return {};

    const RulesetAttributes attributes = handled(abi);
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return failure("Landlock", errno);
    for (const Rule &rule : rules) {
        if (!add(ruleset, rule, attributes.handledFiles)) {
            const int error = errno;
            close(ruleset);
            return failure("Landlock rule for " + rule.path, error);
        }
    }
    const long restricted = syscall(SYS_landlock_restrict_self, ruleset, 0);
    const int error = errno;
    close(ruleset);
    return restricted < 0 ? failure("Landlock", error) : std::string();
}

} // namespace Landlock
