#include "engine/gst/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

std::string absolutePath(const std::string &name)
{
    if (name.front() == '/')
        return name;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + '/' + name : name;
}

std::string fdLink(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

CheckedFile::CheckedFile(const std::string &name)
{
    if (name.empty()) {
        m_reason = "No file name was given.";
        return;
    }
    const std::string path = absolutePath(name);
    // The type is looked at before opening, so a device is never opened at all.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        m_reason = errno == ENOENT ? "The file does not exist."
                                   : std::string("The file cannot be reached: ") + std::strerror(errno);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        m_reason = "The name is a folder, not a file.";
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        m_reason = "The name is not a regular file.";
        return;
    }
    // Non-blocking: a FIFO swapped in since the look above opens at once, and fails below.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        m_reason = std::string("The file cannot be read: ") + std::strerror(errno);
        return;
    }
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_reason = "The name is not a regular file.";
        return;
    }
    m_identity = {st.st_dev, st.st_ino, st.st_size,
                  std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    if (st.st_size == 0) {
        m_reason = "The file is empty.";
        return;
    }
    char resolved[PATH_MAX];
    const ssize_t length = readlink(fdLink(m_fd).c_str(), resolved, sizeof resolved - 1);
    m_path = length > 0 ? std::string(resolved, std::size_t(length)) : path;
}

CheckedFile::~CheckedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const std::string &CheckedFile::reason() const
{
    return m_reason;
}

const std::string &CheckedFile::path() const
{
    return m_path;
}

// The descriptor's link in /proc opens the same file even once renamed, replaced or deleted.
std::string CheckedFile::uri() const
{
    return "file://" + fdLink(m_fd);
}

int CheckedFile::descriptor() const
{
    return m_fd;
}

const FileIdentity &CheckedFile::identity() const
{
    return m_identity;
}
