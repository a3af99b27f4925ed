#pragma once

#include "engine/file_identity.h"

#include <string>

// A file opened for the engine, once, and checked through its descriptor: what GStreamer
// later reads is this very file, whatever happens to its name meanwhile.
class CheckedFile
{
public:
    // Opens `name` (relative names from the working folder) without waiting on a FIFO or a
    // device, and checks it is a non-empty regular file. May wait on slow storage.
    explicit CheckedFile(const std::string &name);
    ~CheckedFile();
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;

    // Why the file cannot be used; empty when it can.
    const std::string &reason() const;
    // The name as the file system resolved it (symlinks and "..").
    const std::string &path() const;
    // A file: URI that reaches the opened file itself, never its name.
    std::string uri() const;
    int descriptor() const;
    // The file as it was when checked.
    const FileIdentity &identity() const;

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_reason;
    FileIdentity m_identity;
};
