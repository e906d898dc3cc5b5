/*
 * Builds a popup palette with one tile per interaction and runs the tile animations between the
 * menu's aboutToShow and aboutToHide signals. Opening reads the profile, picks an animation file
 * per tile, finds the opaque area of its frames and starts a movie; hiding detaches and deletes
 * the movies. Three lists filled together by the constructor hold the tiles, action keys and
 * previews, and one index must mean the same interaction in all of them. A click emits the action
 * key, and placing the menu on screen is a separate call.
 */
#include "pet/interaction_menu.h"

#include "common/client_config.h"
#include "common/vocabulary.h"
#include "pet/interaction_preview.h"
#include "pet/pet_profile.h"
#include "pet/pet_texts.h"
#include "widgets/animation_movie.h"
#include "widgets/kezu_icon.h"
#include "widgets/popup_translucency.h"

#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace lintor {

namespace {

const QString MENU_QSS = QStringLiteral(
    "QMenu#interactionMenu { background: #FFFDFC; border: 1px solid #E5CAC5; border-radius: 8px;"
    " padding: 0px; }");

// Labels are transparent so that a tile's hover and pressed fills show behind its caption. Each
// tile state keeps a 1 px border, so nothing shifts when the state changes.
const QString PANEL_QSS = QStringLiteral(
    "QLabel { background: transparent; color: #514543; border: none; font-size: 12px; }"
    "QLabel#interactionTitle { font-size: 14px; font-weight: 600; }"
    "QLabel#interactionMode { color: #9A7771; font-size: 11px; }"
    "QToolButton#interactionTile { background: #FFF7F4; border: 1px solid #F0E1DD; border-radius: 6px; }"
    "QToolButton#interactionTile:hover { background: #FFEAE4; border-color: #ECA79F; }"
    "QToolButton#interactionTile:pressed { background: #F9D9D0; border-color: #F05047; }"
    "QToolButton#interactionTile:focus { border: 1px solid #F05047; }");

// The pixel sizes in PANEL_QSS override the point size for the labels; the family and the hinting
// still take effect there.
QFont interaction_font() {
#if defined(Q_OS_WIN)
    QFont font(QStringLiteral("Microsoft YaHei UI"));
#elif defined(Q_OS_MACOS)
    QFont font(QStringLiteral("PingFang SC"));
#else
    QFont font(QStringLiteral("Noto Sans CJK SC"));
#endif
    font.setPointSizeF(10.0);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

} // namespace

namespace {

constexpr int PALETTE_GAP = 7;
// Far above any tile animation's frame, far below what a hostile header could ask for.
constexpr int ANALYSIS_ALLOCATION_MB = 64;

} // namespace

// The profile is kept by reference and read again on each opening, so it must outlive the menu.
InteractionMenu::InteractionMenu(const PetProfile &profile, QWidget *parent)
    : QMenu(parent), m_profile(profile) {
    setObjectName(QStringLiteral("interactionMenu"));
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowFlag(Qt::NoDropShadowWindowHint);
    // The rounded card needs a translucent popup, or its corners show the square window; without
    // a compositor those corners would be black, so the card is square there.
    new PopupTranslucency(*this, [this](bool translucent) {
        // The appended rule has the same selector as the one in MENU_QSS, and of two equal
        // selectors the later one wins, which squares the corners.
        setStyleSheet(translucent
                          ? MENU_QSS
                          : MENU_QSS + QStringLiteral(" QMenu#interactionMenu { border-radius: 0px; }"));
    });

    auto *panel = new QWidget(this);
    // The width is the sum of its parts: 12 + 110 + 8 + 110 + 12 = 252, two tiles with the grid
    // gap and the side margins. Changing the tile size, spacing or margins means changing this
    // too.
    panel->setFixedWidth(252);
    panel->setFont(interaction_font());
    panel->setStyleSheet(PANEL_QSS);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 8);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(pet_texts::PALETTE_TITLE, panel);
    title->setObjectName(QStringLiteral("interactionTitle"));
    m_mode_label = new QLabel(panel);
    m_mode_label->setObjectName(QStringLiteral("interactionMode"));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_mode_label);
    layout->addLayout(header);

    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    const QList<Interaction> &interactions = INTERACTIONS();
    for (int i = 0; i < interactions.size(); ++i) {
        const Interaction &interaction = interactions[i];
        auto *tile = new QToolButton(panel);
        tile->setObjectName(QStringLiteral("interactionTile"));
        tile->setFixedSize(110, 106);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setAccessibleName(interaction.menu_label);
        auto *tile_layout = new QVBoxLayout(tile);
        tile_layout->setContentsMargins(7, 5, 7, 7);
        tile_layout->setSpacing(3);
        auto *preview = new InteractionPreview(tile);
        preview->setFixedSize(94, 68);
        preview->setRenderSize(QSize(90, 66));
        // The preview and the caption lie on top of the button, so both let the mouse through;
        // otherwise they would take the hover and the click from the tile.
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *caption = new QLabel(interaction.menu_label, tile);
        caption->setAlignment(Qt::AlignCenter);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        tile_layout->addWidget(preview, 0, Qt::AlignCenter);
        tile_layout->addWidget(caption);
        const QString key = interaction.key;
        connect(tile, &QToolButton::clicked, this, [this, key] { emit interaction_chosen(key); });
        // Fills two columns row by row: index 3 lands in row 1, column 1.
        grid->addWidget(tile, i / 2, i % 2);
        m_tiles.append(tile);
        m_actions.append(key);
        m_previews.append(preview);
    }
    layout->addLayout(grid);

    auto *action = new QWidgetAction(this);
    action->setDefaultWidget(panel);
    addAction(action);

    connect(this, &QMenu::aboutToShow, this, &InteractionMenu::start_previews);
    connect(this, &QMenu::aboutToHide, this, &InteractionMenu::stop_previews);
}

// The movies are released here, while the lists and the preview labels that stop_previews walks
// still exist; the base class destroys the child widgets only later.
InteractionMenu::~InteractionMenu() {
    stop_previews();
}

// Scans the alpha of every pixel in each frame it can read and unites the per-frame bounds. A
// frame that fails to decode ends the scan, and the area found up to then is returned.
QRect InteractionMenu::animation_content_rect(const QString &path) {
    // In the format the file's name gives and no other: bytes of another kind are refused rather
    // than handed to whichever decoder claims them (a vector drawing renders for minutes).
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    // Both switches are needed: the first stops the content from overriding the given format, the
    // second stops other formats from being tried when that one does not match.
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    // An image needing more than this fails to load, and read() returns a null frame. At four
    // bytes a pixel the limit is about 4096 x 4096.
    reader.setAllocationLimit(ANALYSIS_ALLOCATION_MB);
    QRect united;
    if (!reader.canRead())
        return united;
    // Each read() hands out the next composed frame of an animation.
    const int frames = std::max(1, reader.imageCount());
    for (int i = 0; i < frames; ++i) {
        const QImage frame = reader.read();
        if (frame.isNull())
            break;
        const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
        // The bounds start inverted, so the first visible pixel sets all four. If right is still
        // -1 afterwards, the frame is fully transparent and adds nothing.
        int left = rgba.width(), top = rgba.height(), right = -1, bottom = -1;
        for (int y = 0; y < rgba.height(); ++y) {
            const uchar *line = rgba.constScanLine(y);
            for (int x = 0; x < rgba.width(); ++x) {
                // RGBA8888 stores four bytes per pixel with alpha last, so pixel 2 has its alpha
                // at byte 11. Even a faintly visible pixel counts as opaque.
                if (line[x * 4 + 3] == 0)
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (right >= 0)
            united = united.united(QRect(QPoint(left, top), QPoint(right, bottom)));
    }
    return united;
}

// Stops any earlier run first, so calling it twice does not leave two movies per tile.
void InteractionMenu::start_previews() {
    stop_previews();
    const bool paired = m_profile.paired();
    m_mode_label->setText(paired ? pet_texts::PALETTE_PAIRED : pet_texts::PALETTE_SOLO);
    for (int i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i]->setToolTip(paired ? pet_texts::TILE_PAIRED_TOOLTIP : pet_texts::TILE_SOLO_TOOLTIP);
        const QString path = asset_path(interaction_animation_path(m_actions[i], m_profile.own_skin()));
        // The area is cached by path for the life of the menu. An empty result is cached as well,
        // so an unreadable file is not scanned again at each opening.
        if (!m_content_rects.contains(path))
            m_content_rects.insert(path, animation_content_rect(path));
        InteractionPreview *preview = m_previews[i];
        preview->set_content_rect(m_content_rects.value(path));
        QMovie *movie = animation_movie(path, this);
        // Valid movies go into m_playing, from which stop_previews deletes them. An invalid one is
        // deleted at once and the tile shows a heart instead, so playing_count() can be lower than
        // the number of tiles.
        if (movie->isValid()) {
            preview->setPixmap(QPixmap());
            preview->setMovie(movie);
            m_playing.append(movie);
            movie->start();
        } else {
            delete movie;
            preview->setPixmap(kezu_icon(QStringLiteral("heart"), IconTone::accent).pixmap(28, 28));
        }
    }
}

void InteractionMenu::place_beside(const QWidget &source, const QList<ScreenArea> &screens,
                                   const QRect &fallback) {
    // The anchor lies just past the right edge of the source. It gives the palette's first
    // position and also decides which screen counts.
    const QPoint anchor = source.mapToGlobal(QPoint(source.width() + PALETTE_GAP, source.height() / 2));
    resize(sizeHint());
    const QSize palette = size();
    int x = anchor.x();
    int y = anchor.y() - palette.height() / 2;
    QRect area;
    for (const ScreenArea &screen : screens) {
        if (screen.geometry.contains(anchor)) {
            area = screen.available;
            break;
        }
    }
    if (area.isNull())
        area = fallback;
    if (!area.isNull()) {
        // For a source 48 px wide at x 1800 on a screen ending at 1919, x starts at 1855 and 1855
        // + 252 passes the edge, so a 252 px palette moves to 1800 - 7 - 252 = 1541.
        if (x + palette.width() > area.right())
            x = source.mapToGlobal(QPoint(0, 0)).x() - PALETTE_GAP - palette.width();
        // QRect::right() is the last column inside the area, hence the + 1: with right at 1919, a
        // 252 px palette may start at 1668 at most.
        x = std::min(std::max(x, area.left()), area.right() - palette.width() + 1);
        y = std::min(std::max(y, area.top()), area.bottom() - palette.height() + 1);
    }
    move(x, y);
}

// Detaches the labels before deleting the movies, so that no label is left showing a deleted one.
// With nothing playing it just empties the previews.
void InteractionMenu::stop_previews() {
    for (InteractionPreview *preview : std::as_const(m_previews)) {
        preview->setMovie(nullptr);
        preview->clear();
    }
    for (QMovie *movie : std::as_const(m_playing)) {
        movie->stop();
        delete movie;
    }
    m_playing.clear();
}

} // namespace lintor
