#pragma once

#include <QLabel>
#include <QPixmap>

namespace lintor {

// The card that shows a received picture on the pet. The label's own style sheet draws the card;
// the picture is painted on top, fitted into the card with a 6 px inset.
class ImagePreview : public QLabel {
    Q_OBJECT

public:
    explicit ImagePreview(QWidget *parent = nullptr);

    void set_source(const QPixmap &pixmap);
    const QPixmap &source() const { return m_source; }
    // Where the picture is drawn inside the card for the current size.
    QRect picture_rect() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap m_source;
};

} // namespace lintor
