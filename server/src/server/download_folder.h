#pragma once

#include "server/http_reply.h"

#include <QHttpServerRequest>
#include <QString>

namespace lintor::server {

// The release files under "/downloads/": update manifests and the packages they name, straight
// from one folder the operator fills. A name is one plain file name (a letter or digit first, then
// letters, digits, ".", "_", "-"; never ".."), decided on the decoded path, so that no spelling of
// a dot segment or a slash reaches the file system; the file must be a regular file reached
// without following a symbolic link. Everything else, and every name while no folder is set, is
// 404. The body is not read here: the reply hands the open file to the listener, which streams it.
class DownloadFolder {
public:
    static constexpr const char *PREFIX = "/downloads/";

    // An empty `folder` serves nothing.
    explicit DownloadFolder(QString folder);

    static bool handles(const QString &path) { return path.startsWith(QLatin1String(PREFIX)); }
    HttpReply handle(const QHttpServerRequest &request) const;

    // The Content-Type of a served file, by its extension.
    static QByteArray content_type(const QString &name);

private:
    QString m_folder;
};

} // namespace lintor::server
