#pragma once

#include <QByteArray>

#include <unistd.h>

namespace lintor {

// A temporary file's name that is unlinked when it goes, whatever way the work with it ends; after a
// successful rename into place the unlink finds nothing.
class TemporaryName {
public:
    explicit TemporaryName(QByteArray path) : m_path(std::move(path)) {}
    ~TemporaryName() { ::unlink(m_path.constData()); }
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;
    const char *get() const { return m_path.constData(); }

private:
    QByteArray m_path;
};

} // namespace lintor
