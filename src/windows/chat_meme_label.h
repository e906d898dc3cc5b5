#pragma once

#include "widgets/hi_dpi_movie_label.h"

namespace lintor {

// An animated reaction, sized to its first frame fitted into `maximum` x `maximum`. Its movie
// rests on the first frame: the chat page plays it only while it is on screen, the preview
// starts it at once. It opens no context menu. A reaction that cannot be read (its cache file
// damaged, or its key not available) shows a drawn placeholder in its place, never a blank box.
class ChatMemeLabel : public HiDpiMovieLabel {
    Q_OBJECT

public:
    ChatMemeLabel(const QString &path, const QString &content, int maximum = 120, QWidget *parent = nullptr);

    const QString &path() const { return m_path; }
    const QString &content() const { return m_content; }
    QMovie *animation() const { return m_animation; }

    // Plays from where it rests, or pauses; does nothing when already so.
    void set_playing(bool playing);
    bool is_playing() const;

signals:
    void clicked(const QString &content);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_path;
    QString m_content;
    QMovie *m_animation = nullptr;
};

} // namespace lintor
