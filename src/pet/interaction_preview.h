#pragma once

#include "widgets/hi_dpi_movie_label.h"

#include <QRect>

namespace lintor {

// An interaction tile's animation, drawn cropped to `content_rect` (the part of the frames that
// is ever opaque) so that wide transparent margins do not shrink the figures.
class InteractionPreview : public HiDpiMovieLabel {
    Q_OBJECT

public:
    explicit InteractionPreview(QWidget *parent = nullptr);

    void set_content_rect(const QRect &rect);
    const QRect &content_rect() const { return m_content_rect; }
    // Where the cropped frame is drawn for the current size; empty when drawn uncropped.
    QRect target_rect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect m_content_rect;
};

} // namespace lintor
