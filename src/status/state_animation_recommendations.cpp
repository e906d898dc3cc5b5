/*
 * Builds a row of clickable animation tiles and keeps each tile paired with the movie it plays.
 * show_entries() first empties the row through clear(), then fills m_tiles and m_movies together,
 * so both hold the same entries in the same order. The animation id sits on the tile as a
 * property, which check(), shown_ids() and checked_id() read back. Movies start at once if the
 * widget is visible; otherwise pause(false) has to start them.
 */
#include "status/state_animation_recommendations.h"

#include "widgets/animation_movie.h"
#include "widgets/hi_dpi_movie_label.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace lintor {
namespace {

const QString TILE_STYLE = QStringLiteral(
    "QToolButton#stateAnimationTile { background: #FFFDFC; border: 1px solid #EEDDD7; border-radius: 6px; }"
    "QToolButton#stateAnimationTile:hover { background: #FFF0EB; }"
    "QToolButton#stateAnimationTile:checked { background: #FFF0EB; border: 2px solid #F05047; }");

} // namespace

StateAnimationRecommendations::StateAnimationRecommendations(QWidget *parent) : QWidget(parent) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    m_row = new QHBoxLayout;
    m_row->setSpacing(8);
    m_row->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_row);
    outer->addStretch(1);
    m_empty = new QLabel(QStringLiteral("暂无精选表情"), this);
    m_empty->setObjectName(QStringLiteral("noRecommendations"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #967873; font-size: 12px;"));
    m_row->addWidget(m_empty);
    m_row->addStretch(1);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(false); // "系统默认" may leave every tile unchecked
    setStyleSheet(TILE_STYLE);
}

// Tiles go before movies because the label inside a tile still points at its movie. Direct
// deletion also takes the tiles out of the layout at once, which the insert positions in
// show_entries() rely on.
void StateAnimationRecommendations::clear() {
    for (QMovie *movie : std::as_const(m_movies))
        movie->stop();
    for (QToolButton *tile : std::as_const(m_tiles)) {
        m_group->removeButton(tile);
        delete tile;
    }
    qDeleteAll(m_movies);
    m_tiles.clear();
    m_movies.clear();
}

void StateAnimationRecommendations::show_entries(const QList<Entry> &entries) {
    clear();
    for (const Entry &entry : entries) {
        // Validity is tested before the tile is built, so a bad file leaves no gap: if the second
        // of three entries fails, the first and third stand at positions 0 and 1.
        QMovie *movie = animation_movie(entry.path, this);
        if (!movie->isValid()) {
            delete movie;
            continue;
        }
        auto *tile = new QToolButton(this);
        tile->setObjectName(QStringLiteral("stateAnimationTile"));
        tile->setCheckable(true);
        tile->setFixedSize(100, 116);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setToolTip(entry.label);
        tile->setProperty("animation_id", entry.id);
        auto *layout = new QVBoxLayout(tile);
        layout->setContentsMargins(6, 6, 6, 4);
        layout->setSpacing(2);
        auto *picture = new HiDpiMovieLabel(tile);
        picture->setFixedSize(88, 78);
        picture->setRenderSize(QSize(84, 76));
        // Mouse events pass through picture and caption to the button, so the whole tile reacts as
        // one.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture->setMovie(movie);
        auto *caption = new QLabel(entry.label, tile);
        caption->setAlignment(Qt::AlignCenter);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        caption->setStyleSheet(QStringLiteral("color: #514543; font-size: 12px; background: transparent;"));
        layout->addWidget(picture, 0, Qt::AlignHCenter);
        layout->addWidget(caption);
        m_group->addButton(tile);
        const QString id = entry.id;
        connect(tile, &QToolButton::clicked, this, [this, id] { emit chosen(id); });
        // The count before the append is the next free index: the third tile goes in at 2, ahead
        // of m_empty and the closing stretch.
        m_row->insertWidget(m_tiles.size(), tile);
        m_tiles.append(tile);
        m_movies.append(movie);
        if (isVisible())
            movie->start();
    }
    m_empty->setVisible(m_tiles.isEmpty());
}

// setChecked() does not emit clicked(), so checking a tile from here does not lead to chosen().
void StateAnimationRecommendations::check(const QString &id) {
    for (QToolButton *tile : std::as_const(m_tiles))
        tile->setChecked(!id.isEmpty() && tile->property("animation_id").toString() == id);
}

QStringList StateAnimationRecommendations::shown_ids() const {
    QStringList ids;
    for (QToolButton *tile : m_tiles)
        ids << tile->property("animation_id").toString();
    return ids;
}

// Clicks can leave several tiles checked, as the group is not exclusive; the leftmost one is
// reported.
QString StateAnimationRecommendations::checked_id() const {
    for (QToolButton *tile : m_tiles) {
        if (tile->isChecked())
            return tile->property("animation_id").toString();
    }
    return {};
}

void StateAnimationRecommendations::pause(bool paused) {
    for (QMovie *movie : std::as_const(m_movies)) {
        if (paused)
            movie->stop();
        else
            movie->start();
    }
}

} // namespace lintor
