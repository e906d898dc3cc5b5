#include "pet/reaction_hover_preview.h"

#include "widgets/hi_dpi_movie_label.h"
#include "widgets/meme_movie.h"

#include <QGuiApplication>
#include <QMovie>
#include <QScreen>

namespace lintor {

ReactionHoverPreview::ReactionHoverPreview(QWidget *parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("reactionHoverPreview"));
    setFixedSize(196, 196);
    setStyleSheet(QStringLiteral("#reactionHoverPreview { background: #FFFDFC; border: 1px solid #EED8D4;"
                                 " border-radius: 10px; }"));
    m_label = new HiDpiMovieLabel(this);
    m_label->setGeometry(8, 8, 180, 180);
    m_label->setRenderSize(QSize(180, 180));
    m_label->setAlignment(Qt::AlignCenter);
}

void ReactionHoverPreview::show_gif(const QString &file_path, const QPoint &anchor, const QRect &tile_rect) {
    stop();
    m_movie = meme_movie(file_path, this);
    m_label->setMovie(m_movie);
    m_movie->start();
    int x = tile_rect.right() + 10;
    int y = anchor.y() - 98;
    QScreen *screen = QGuiApplication::screenAt(anchor);
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 20, 1 << 20));
    if (x + width() - 1 > area.right())
        x = tile_rect.left() - width() - 10;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - width() + 1));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - height() + 1));
    move(x, y);
    show();
    raise();
}

void ReactionHoverPreview::stop() {
    if (m_movie) {
        m_label->setMovie(nullptr);
        m_movie->stop();
        m_movie->deleteLater();
        m_movie = nullptr;
    }
    hide();
}

} // namespace lintor
