#include "engine/process/session.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Session {

std::string failure(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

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

std::string detach(std::vector<int> keep)
{
    // A new session has no controlling terminal, and the window's terminal signals (Ctrl+C,
    // a hang-up) no longer reach it: the window's process ends it, nobody else.
    if (setsid() < 0)
        return failure("new session", errno);

    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return failure("/dev/null", errno);
    bool moved = dup2(null, STDIN_FILENO) >= 0 && dup2(null, STDOUT_FILENO) >= 0;
    // A terminal given as standard error could still be written to, or typed into.
    if (moved && isatty(STDERR_FILENO))
        moved = dup2(null, STDERR_FILENO) >= 0;
    const int error = errno;
    close(null);
    if (!moved)
        return failure("standard input and output on /dev/null", error);

    // What the window's process had open and let through, by mistake or by a library's doing.
    keep.insert(keep.end(), {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO});
    std::sort(keep.begin(), keep.end());
    unsigned from = 0;
    for (const int fd : keep) {
        if (fd < 0)
            continue;
        if (unsigned(fd) > from && close_range(from, unsigned(fd) - 1, 0) != 0)
            return failure("closing inherited descriptors", errno);
        from = std::max(from, unsigned(fd) + 1);
    }
    if (close_range(from, UINT_MAX, 0) != 0)
        return failure("closing inherited descriptors", errno);
    return {};
}

} // namespace Session
