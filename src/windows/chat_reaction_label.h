#pragma once

#include <QWidget>

namespace lintor {

class FramePlayer;

// An animated reaction, sized to its canvas fitted into `maximum` x `maximum`. It rests on its
// first frame: the chat page plays it only while it is on screen, the preview starts it at once.
// Frames are decoded off the GUI thread at the label's own size, the still first and the rest on
// the first play, and play on the GUI thread's shared clock. It opens no context menu. A reaction
// that cannot be read (its cache file damaged, or its key not available) shows a drawn
// placeholder in its place, never a blank box.
class ChatReactionLabel : public QWidget {
    Q_OBJECT

public:
    ChatReactionLabel(const QString &path, const QString &content, int maximum = 120,
                      QWidget *parent = nullptr);

    const QString &path() const { return m_path; }
    const QString &content() const { return m_content; }
    // False when the file gave no readable animation (the placeholder shows).
    bool readable() const { return m_readable; }
    // True once a decoded frame is on show (the still, or a frame of the playing animation).
    bool shows_frame() const;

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
    void paint_placeholder();

    QString m_path;
    QString m_content;
    FramePlayer *m_player = nullptr;
    bool m_readable = false;
    bool m_playing = false;
};

} // namespace lintor
