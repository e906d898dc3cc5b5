#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

namespace lintor {

class PictureLoader;

// The chat page's two avatars, own and partner. An avatar picture is the server's text and the
// other side's choice, so it is decoded on the thread pool (chat_avatar_picture); until it is
// there, and for good when it is refused, the packaged picture of the side's skin stands in. The
// same text set again keeps its decoded picture, so a re-applied account decodes nothing.
//
// Signals: changed() once a decoded picture replaces a stand-in; the icons then differ.
class ChatAvatars : public QObject {
    Q_OBJECT

public:
    explicit ChatAvatars(QObject *parent = nullptr);

    void set(const QString &own_skin, const QString &partner_skin, const std::optional<QString> &own_avatar,
             const std::optional<QString> &partner_avatar);
    QIcon own_icon() const;
    QIcon partner_icon() const;
    // Either picture still being decoded.
    bool loading() const;

signals:
    void changed();

private:
    struct Side {
        QString skin;
        std::optional<QString> avatar;
        QImage picture;
        PictureLoader *loader = nullptr;
    };
    void set_side(Side &side, const QString &skin, const std::optional<QString> &avatar);

    Side m_own;
    Side m_partner;
};

} // namespace lintor
