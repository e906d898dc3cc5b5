#pragma once

#include <QImage>
#include <QLabel>

#include <memory>

class QMenu;

namespace lintor {

// A picture in a message bubble, fitted into 240 x 180. It is decoded off the GUI thread (a row
// built from a hostile file must not hold the chat), shows "图片加载中…" meanwhile and
// "图片无法显示" when the file is refused. A left click asks for the picture to be opened; the
// context menu offers the sharp version for a cached thumbnail, or copy, save and quote for a
// full picture, which copy and save decode again off the GUI thread.
class ChatImageLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr int MAX_WIDTH = 240;
    static constexpr int MAX_HEIGHT = 180;

    explicit ChatImageLabel(const QString &path, QWidget *parent = nullptr);

    inline static const QString LOADING_TEXT = QStringLiteral("图片加载中…");
    inline static const QString FAILED_TEXT = QStringLiteral("图片无法显示");

    // The picture at `path` fitted into MAX_WIDTH x MAX_HEIGHT at the screen's pixel ratio; null
    // when it does not load. Blocking: what the label runs on the thread pool.
    static QImage fitted_picture(const QString &path);

    const QString &path() const { return m_path; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }

    // The menu a right click opens, or null when the full picture does not load.
    std::unique_ptr<QMenu> context_menu();

signals:
    void clicked(const QString &path);
    void reference_requested();
    // The picture is shown, or the failure text is.
    void settled();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void show_fitted(const QImage &picture);
    void show_failure();
    void copy_picture();
    void save_picture();

    QString m_path;
    QString m_cache_key;
    bool m_loading = false;
    bool m_failed = false;
};

} // namespace lintor
