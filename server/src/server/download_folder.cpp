#include "server/download_folder.h"

#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace lintor::server {
namespace {

HttpReply not_found() {
    return HttpReply::detail(404, QStringLiteral("文件不存在"));
}

bool plain_name(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return name.size() <= 255 && !name.contains(QLatin1String("..")) && pattern.match(name).hasMatch();
}

} // namespace

DownloadFolder::DownloadFolder(QString folder) : m_folder(std::move(folder)) {}

QByteArray DownloadFolder::content_type(const QString &name) {
    if (name.endsWith(QLatin1String(".json")))
        return "application/json; charset=utf-8";
    if (name.endsWith(QLatin1String(".deb")))
        return "application/vnd.debian.binary-package";
    return "application/octet-stream";
}

HttpReply DownloadFolder::handle(const QHttpServerRequest &request) const {
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head)
        return HttpReply::detail(405, QStringLiteral("不支持的请求方法"));
    // QUrl hands the path fully decoded: "%2e%2e" and "%2f" arrive here as "..", "/".
    const QString name = request.url().path().mid(int(qstrlen(PREFIX)));
    if (m_folder.isEmpty() || !plain_name(name))
        return not_found();
    // O_NOFOLLOW: a link planted in the folder must not hand out a file from elsewhere.
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer on the server's only thread.
    const QByteArray path = QFile::encodeName(m_folder + QChar('/') + name);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return not_found();
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return not_found();
    }
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return not_found();
    }
    HttpReply reply;
    reply.content_type = content_type(name);
    reply.file = std::move(file);
    reply.file_size = qint64(status.st_size);
    // A manifest names the current release: a cache must ask again every time. A package's name
    // carries its version, but a rebuilt one keeps the name, so it is not kept either.
    reply.with_header("Cache-Control", name.endsWith(QLatin1String(".json")) ? "no-cache" : "no-store");
    return reply;
}

} // namespace lintor::server
