#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace lintor {

class KezuContextMenu;
class PictureLoader;
class ZoomableImageView;

// The one frameless, always-on-top window showing a full image ("图片预览"): zoom, fit, pan,
// rotate, copy, save, and a hand-over to the screenshot editor (edit_requested). Created once,
// hidden, and reused for every image; hiding keeps the image.
//
// The pictures it shows come from the other side, so they are decoded by a PictureLoader (on the
// thread pool, only WebP, PNG or JPEG, bounded), never on the GUI thread: show_image and
// replace_preview return at once and the outcome follows as a signal. Only the latest request
// reports; hiding the viewer forgets the one under way.
//
// Signals:
// - shown(path): the picture at `path` is on show (shown, or swapped in for the preview).
// - refused(path): it could not be read. A picture to show is replaced by the placeholder
//   "图片无法显示" in a shown viewer (current_path is `path`, current_pixmap null); a refused
//   full image leaves its preview as it was.
class ImageViewer : public QWidget {
    Q_OBJECT

public:
    explicit ImageViewer(QWidget *parent = nullptr);

    inline static const QString PLACEHOLDER_TEXT = QStringLiteral("图片无法显示");

    // Loads `path` and shows it, sized to the screen and centred.
    void show_image(const QString &path);
    // Swaps the shown low-resolution preview for the full image at `path` keeping its on-screen
    // size, position and any rotation; nothing when nothing is shown or asked to be. Where the
    // preview could not be shown (its placeholder is up, or it is still loading) the full image
    // is shown as by show_image.
    void replace_preview(const QString &path);
    bool loading() const;
    bool placeholder_shown() const;
    // The picture of the latest request while it loads, else current_path.
    QString requested_path() const;

    void rotate_clockwise();
    void copy_image();
    // Asks for a file name ("另存为") and writes the image there; failures are silent.
    void save_image();
    // Writes the image in the format of `path`'s extension, through a temporary file beside it.
    bool save_image_to(const QString &path) const;
    void edit_image();

    // The context menu of the view: "复制" and "另存为…"; null without an image.
    KezuContextMenu *create_context_menu(QWidget *parent);

    // The image as shown (rotations included) and the file it came from.
    const QPixmap &current_pixmap() const { return m_current_pixmap; }
    const QString &current_path() const { return m_current_path; }
    ZoomableImageView *view() const { return m_view; }

    // Window size for an available screen area: 0.76 x width within [640, 1100] and
    // 0.78 x height within [480, 820], rounded.
    static QSize window_size_for(const QSize &available);

    void setVisible(bool visible) override;

signals:
    void edit_requested(const QPixmap &pixmap);
    void shown(const QString &path);
    void refused(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Request { show, replace };

    QToolButton *add_button(const QIcon &icon, const QString &tooltip);
    void show_context_menu(const QPoint &global_position);
    void picture_loaded(const QString &path, const QImage &picture);
    void picture_refused(const QString &path);
    void present(const QString &path, const QPixmap &pixmap);
    void swap_in(const QString &path, QPixmap pixmap);
    void place_and_show();
    void centre_frame_in(const QRect &available);

    ZoomableImageView *m_view;
    QLabel *m_placeholder;
    PictureLoader *m_loader;
    Request m_request = Request::show;
    QString m_requested_path;
    QPixmap m_current_pixmap;
    QString m_current_path;
    // Clockwise quarter turns applied since the file was shown, so that a full image replacing
    // a rotated preview arrives turned the same way.
    int m_quarter_turns = 0;
};

} // namespace lintor
