#pragma once

#include <QFrame>
#include <QImage>

class QLabel;
class QPushButton;
class QToolButton;

namespace lintor {

// The picture pasted into the chat input, shown above it before anything is sent
// ("chatPendingPicture"): a thumbnail, a line saying how to send it, a send button and a cancel
// button. It only shows and reports; the composer decides what a send means.
class PendingPictureBar : public QFrame {
    Q_OBJECT

public:
    explicit PendingPictureBar(QWidget *parent = nullptr);

    // Shows `picture` (a newer paste replaces an older one); a null picture hides the bar.
    void show_picture(const QImage &picture);
    void clear();
    const QImage &picture() const { return m_picture; }

    QLabel *thumbnail() const { return m_thumbnail; }
    QPushButton *send_button() const { return m_send; }
    QToolButton *cancel_button() const { return m_cancel; }

signals:
    void send_clicked();
    void cancel_clicked();

private:
    QImage m_picture;
    QLabel *m_thumbnail;
    QPushButton *m_send;
    QToolButton *m_cancel;
};

} // namespace lintor
