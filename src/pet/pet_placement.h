#pragma once

#include "pet/pet_geometry.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QPropertyAnimation;
class QScreen;
class QWidget;

namespace lintor {

// Where the pet window stands and how big it is: the size preset and the scale it gives, the
// taller layout while a received picture shows, dragging with the left button, the springy
// settle after a drag, and the position lock. It moves and resizes the window it is given and
// knows nothing of what the pet shows.
//
// Signals:
// - position_changed(x, y): every move while no settle animation runs, and once when one ends.
// - size_preset_changed(preset), position_lock_changed(locked): the value changed.
// - resized(): the window took a new size; its children need placing again.
// - clicked(): a press and release that did not drag.
//
// GUI thread only.
class PetPlacement : public QObject {
    Q_OBJECT

public:
    // Available screen areas; injectable so that placement can be checked without real screens.
    using ScreenProvider = std::function<QList<ScreenArea>()>;

    explicit PetPlacement(QWidget &window);

    // A name not among the presets is "standard".
    void set_size_preset(const QString &preset);
    const QString &size_preset() const { return m_size_preset; }
    void set_position_locked(bool locked);
    bool position_locked() const { return m_position_locked; }
    // A press or a settle animation is under way: the pet is being handled.
    bool busy() const { return m_press_global.has_value() || m_position_animating; }
    // The standard size, unlocked, near the bottom-right corner of the window's screen.
    void reset_position_and_size();
    void ensure_visible_on_screen();

    // Window width / 260: every design measure is multiplied by it.
    double scale() const;
    QRect scaled_geometry(int x, int y, int w, int h) const;
    // The square the figure's animation is fitted into.
    QSize movie_target_size() const;
    // The taller layout of a shown picture grows or shrinks the window at its top edge.
    void set_image_preview_expanded(bool expanded);

    // The left button on the pet, as the interaction surface reports it.
    void begin_pointer_interaction(const QPoint &global_position);
    void continue_pointer_interaction(const QPoint &global_position);
    void end_pointer_interaction();

    void set_screen_provider(ScreenProvider provider);
    QList<ScreenArea> screen_areas() const;

    // The window's move event: reported unless the settle animation moved it.
    void window_moved();
    // A screen came, went or changed its size: the window goes fully onto a screen again, keeping
    // its corner where it can (relocate_on_screens). Connected to the application's screens by
    // the constructor; tests call it after changing the screen provider.
    void follow_screens();

signals:
    void position_changed(int x, int y);
    void size_preset_changed(const QString &preset);
    void position_lock_changed(bool locked);
    void resized();
    void clicked();

private:
    // The available area of the screen the window is on; null without screens.
    QRect current_available_area() const;
    void settle_drag_position();
    void watch_screen(QScreen *screen);
    void schedule_screen_check();

    QWidget &m_window;
    ScreenProvider m_screen_provider;
    QString m_size_preset = DEFAULT_SIZE_PRESET;
    bool m_position_locked = false;
    bool m_image_preview_expanded = false;
    std::optional<QPoint> m_press_global;
    std::optional<QPoint> m_drag_origin;
    bool m_dragged = false;
    bool m_position_animating = false;
    QPropertyAnimation *m_position_animation = nullptr;
    // The available area of the screen the window stood on at its last move or screen check.
    QRect m_last_area;
    bool m_screen_check_pending = false;
};

} // namespace lintor
