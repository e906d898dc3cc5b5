#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QToolButton;

namespace lintor {

class KezuContextMenu;
class ZoomableImageView;

// The one frameless, always-on-top window showing a full image ("图片预览"): zoom, fit, pan,
// rotate, copy, save, and a hand-over to the screenshot editor (edit_requested). Created once,
// hidden, and reused for every image; hiding keeps the image.
class ImageViewer : public QWidget {
    Q_OBJECT

public:
    explicit ImageViewer(QWidget *parent = nullptr);

    // Loads and shows `path`, sized to the screen and centred; false (nothing changed) when the
    // file is not an image.
    bool show_image(const QString &path);
    // Swaps the shown low-resolution preview for the full image at `path` keeping its on-screen
    // size, position and any rotation; false when the file is not an image or nothing is shown.
    bool replace_preview(const QString &path);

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

signals:
    void edit_requested(const QPixmap &pixmap);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QToolButton *add_button(const QIcon &icon, const QString &tooltip);
    void show_context_menu(const QPoint &global_position);

    ZoomableImageView *m_view;
    QPixmap m_current_pixmap;
    QString m_current_path;
    // Clockwise quarter turns applied since the file was shown, so that a full image replacing
    // a rotated preview arrives turned the same way.
    int m_quarter_turns = 0;
};

} // namespace lintor
