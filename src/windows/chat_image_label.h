#pragma once

#include <QLabel>
#include <QPixmap>

#include <memory>

class QMenu;

namespace lintor {

// A picture in a message bubble, fitted into 240 x 180. A left click asks for the picture to be
// opened; the context menu offers the sharp version for a cached thumbnail, or copy, save and
// quote for a full picture.
class ChatImageLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr int MAX_WIDTH = 240;
    static constexpr int MAX_HEIGHT = 180;

    explicit ChatImageLabel(const QString &path, QWidget *parent = nullptr);

    // The picture at `path` fitted into MAX_WIDTH x MAX_HEIGHT; null when it does not load.
    // Kept in the pixmap cache by path and modification time, because every rebuild of a row
    // (a status change, new avatars) would otherwise decode the file again.
    static QPixmap fitted_picture(const QString &path);

    const QString &path() const { return m_path; }

    // The menu a right click opens, or null when the full picture does not load.
    std::unique_ptr<QMenu> context_menu();

signals:
    void clicked(const QString &path);
    void reference_requested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void save_picture(const QImage &picture);

    QString m_path;
};

} // namespace lintor
