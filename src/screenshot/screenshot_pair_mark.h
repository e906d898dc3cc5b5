#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace lintor {

// The two characters side by side at the tool bar's left end: the packaged pair picture cropped to
// its opaque pixels, shrunk (never enlarged) into an ICON_SIZE square at the screen's pixel ratio.
class ScreenshotPairMark : public QWidget {
    Q_OBJECT

public:
    explicit ScreenshotPairMark(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_source;
    QPixmap m_scaled;
    qreal m_scaled_ratio = 0;
};

} // namespace lintor
