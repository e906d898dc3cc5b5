/*
 * Controls the size and position of the pet's window. The preset fixes the size, and the scale for
 * everything drawn is derived back from the window's width. A pointer interaction runs begin,
 * continue, end, and finishes as a click or as a drag that settles with an animation. While that
 * animation runs, m_position_animating holds back position reports and ignores new presses.
 * m_last_area remembers the available area the window stood in, so that a screen change can keep
 * its distance to the same corner.
 */
#include "pet/pet_placement.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace lintor {

namespace {

constexpr int SETTLE_DURATION_MS = 650;
constexpr int SETTLE_THRESHOLD = 24;
// Compared with the Manhattan length, so 3 px right plus 3 px down already makes a drag.
constexpr int DRAG_THRESHOLD = 6;
constexpr int RESET_MARGIN = 23;
// This and the figure's side are sizes at the standard preset and are scaled before use; the reset
// margin is used as it stands.
constexpr int EXPANDED_DESIGN_HEIGHT = 360;
constexpr int FIGURE_DESIGN_SIDE = 190;

} // namespace

PetPlacement::PetPlacement(QWidget &window) : QObject(&window), m_window(window) {
    m_window.setFixedSize(size_preset_named(m_size_preset).size);
    m_position_animation = new QPropertyAnimation(&m_window, "pos", this);
    m_position_animation->setDuration(SETTLE_DURATION_MS);
    m_position_animation->setEasingCurve(QEasingCurve::OutElastic);
    connect(m_position_animation, &QPropertyAnimation::finished, this, [this] {
        m_position_animating = false;
        emit position_changed(m_window.x(), m_window.y());
    });
    // A screen added later needs its own geometry connections, since the loop below covers just
    // those present now.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch_screen(screen);
        schedule_screen_check();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &PetPlacement::schedule_screen_check);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &PetPlacement::schedule_screen_check);
    for (QScreen *screen : QGuiApplication::screens())
        watch_screen(screen);
}

void PetPlacement::watch_screen(QScreen *screen) {
    connect(screen, &QScreen::geometryChanged, this, &PetPlacement::schedule_screen_check);
    connect(screen, &QScreen::availableGeometryChanged, this, &PetPlacement::schedule_screen_check);
}

// Screens report one change in several signals (a screen removed, the primary changed, sizes):
// the window moves once, after all of them.
void PetPlacement::schedule_screen_check() {
    // exchange returns the old flag, so further signals return here until the queued check has
    // run.
    if (std::exchange(m_screen_check_pending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so a change reported during it queues another one.
        m_screen_check_pending = false;
        follow_screens();
    });
}

void PetPlacement::follow_screens() {
    // With no screens m_last_area is kept, and the old corner can still be found once a screen
    // returns.
    const QList<ScreenArea> areas = screen_areas();
    if (areas.isEmpty())
        return;
    const QRect rect(m_window.pos(), m_window.size());
    const QPoint target = relocate_on_screens(rect, m_last_area, areas);
    // Stopping midway emits no finished(), so the flag is cleared by hand; otherwise presses would
    // stay ignored. The move comes afterwards, or the animation would overwrite it.
    m_position_animation->stop();
    m_position_animating = false;
    if (target != m_window.pos())
        m_window.move(target);
    m_last_area = current_available_area();
}

// --- size and scale ---

double PetPlacement::scale() const {
    // Uses the width because expanding for the picture changes just the height, which leaves the
    // scale alone.
    return double(m_window.width()) / DESIGN_WIDTH;
}

QRect PetPlacement::scaled_geometry(int x, int y, int w, int h) const {
    return scaled_rect(scale(), x, y, w, h);
}

QSize PetPlacement::movie_target_size() const {
    const int side = scaled_value(scale(), FIGURE_DESIGN_SIDE);
    return QSize(side, side);
}

void PetPlacement::set_size_preset(const QString &preset) {
    const SizePreset &chosen = size_preset_named(preset);
    const QString previous = m_size_preset;
    // Takes the name from the preset found, so an unknown name is stored as "standard".
    m_size_preset = chosen.name;
    m_window.setFixedSize(chosen.size);
    emit resized();
    ensure_visible_on_screen();
    if (previous != m_size_preset)
        emit size_preset_changed(m_size_preset);
}

void PetPlacement::set_position_locked(bool locked) {
    const bool changed = locked != m_position_locked;
    m_position_locked = locked;
    if (changed)
        emit position_lock_changed(locked);
}

void PetPlacement::set_image_preview_expanded(bool expanded) {
    // An unchanged state still emits resized(), so listeners lay out again.
    if (expanded == m_image_preview_expanded) {
        emit resized();
        m_window.update();
        return;
    }
    const int target_height = expanded ? scaled_value(scale(), EXPANDED_DESIGN_HEIGHT)
                                       : size_preset_named(m_size_preset).size.height();
    // Moving up by the growth keeps the bottom edge in place. At the standard size 360 - 300 = 60,
    // so the window moves up 60 px; collapsing gives -60 and moves it back down.
    const int delta = target_height - m_window.height();
    m_image_preview_expanded = expanded;
    m_window.setFixedSize(m_window.width(), target_height);
    m_window.move(m_window.x(), m_window.y() - delta);
    emit resized();
    m_window.update();
}

// --- screens and position ---

void PetPlacement::set_screen_provider(ScreenProvider provider) {
    m_screen_provider = std::move(provider);
}

QList<ScreenArea> PetPlacement::screen_areas() const {
    // A provider, once set, replaces the real screens in every calculation here.
    if (m_screen_provider)
        return m_screen_provider();
    QList<ScreenArea> areas;
    for (QScreen *screen : QGuiApplication::screens())
        areas.append({screen->geometry(), screen->availableGeometry()});
    return areas;
}

QRect PetPlacement::current_available_area() const {
    const QList<ScreenArea> areas = screen_areas();
    const int index = choose_screen(m_window.frameGeometry(), areas);
    // A null rectangle means there are no screens; callers test for it before moving.
    return index < 0 ? QRect() : areas[index].available;
}

void PetPlacement::reset_position_and_size() {
    // The size comes first, because the position below is computed from the window's width and
    // height.
    set_size_preset(DEFAULT_SIZE_PRESET);
    set_position_locked(false);
    const QRect area = current_available_area();
    if (area.isNull())
        return;
    m_window.move(area.right() - m_window.width() - RESET_MARGIN,
                  area.bottom() - m_window.height() - RESET_MARGIN);
}

void PetPlacement::ensure_visible_on_screen() {
    const QRect area = current_available_area();
    if (area.isNull())
        return;
    const QPoint target = clamp_into(QRect(m_window.pos(), m_window.size()), area);
    if (target != m_window.pos())
        m_window.move(target);
}

void PetPlacement::window_moved() {
    // Refreshed on every reported move, even during the animation, so a screen change compares
    // against the area the window really stood in.
    m_last_area = current_available_area();
    if (!m_position_animating)
        emit position_changed(m_window.x(), m_window.y());
}

void PetPlacement::settle_drag_position() {
    const QList<ScreenArea> areas = screen_areas();
    if (areas.isEmpty())
        return;
    const QRect frame = m_window.frameGeometry();
    const int index = choose_screen(frame, areas);
    const QPoint target = settle_point(frame, areas[index].available, SETTLE_THRESHOLD);
    // Already in place: no animation starts, so no finished() report follows.
    if (target == m_window.pos())
        return;
    // Set before the start, so that the animation's first step is already held back from
    // position_changed.
    m_position_animating = true;
    m_position_animation->stop();
    m_position_animation->setStartValue(m_window.pos());
    m_position_animation->setEndValue(target);
    m_position_animation->start();
}

// --- pointer ---

void PetPlacement::begin_pointer_interaction(const QPoint &global_position) {
    // The press is not recorded, so the moves and the release that follow it find no start point
    // and do nothing.
    if (m_position_animating)
        return;
    m_press_global = global_position;
    // The pointer's offset within the window; subtracting it on each move keeps the grabbed spot
    // under the pointer.
    m_drag_origin = global_position - m_window.frameGeometry().topLeft();
    m_dragged = false;
}

void PetPlacement::continue_pointer_interaction(const QPoint &global_position) {
    if (!m_press_global || !m_drag_origin)
        return;
    // Once set, this holds until the next press, so returning to the start does not turn a drag
    // into a click. It is set even while locked, where a long move then does nothing at all.
    if ((global_position - *m_press_global).manhattanLength() >= DRAG_THRESHOLD)
        m_dragged = true;
    if (m_dragged && !m_position_locked)
        m_window.move(global_position - *m_drag_origin);
}

void PetPlacement::end_pointer_interaction() {
    if (m_position_animating)
        return;
    // Remembered before the reset, which has to happen ahead of clicked() so that a handler finds
    // no press pending.
    const bool pressed = m_press_global.has_value();
    m_press_global.reset();
    m_drag_origin.reset();
    if (!pressed)
        return;
    if (m_dragged) {
        if (!m_position_locked)
            settle_drag_position();
        return;
    }
    emit clicked();
}

} // namespace lintor
