#pragma once

#include <unistd.h>

namespace lintor {

// Owns one POSIX file descriptor and closes it when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    // Gives the descriptor up without closing it: it stays open for the rest of the process.
    void keep_open() { m_fd = -1; }

private:
    int m_fd;
};

} // namespace lintor
