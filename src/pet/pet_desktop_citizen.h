#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>

#include <memory>

class QMovie;
class QTimer;
class QWidget;

namespace lintor {

class HiDpiMovieLabel;
class QuickMessageInput;
class WindowSystem;

// How the pet window lives among the other windows of the desktop, where the window system layer
// reaches (X11; elsewhere every call is a no-op):
// - before every show it is made a companion: above, on every workspace, in no task bar or pager;
// - it takes the keyboard only while its composer is open, and when the composer closes while the
//   pet still has the keyboard it hands it back to the window that last had it before the pet
//   (the user may have been in another window, and clicked the pet again, meanwhile), without
//   raising that window; when the keyboard is already elsewhere it is left there;
// - only what is drawn takes the pointer (the figure's opaque pixels, the bubble, the badges, the
//   open composer and every other visible part); the shape is worked out again when one of them
//   shows, hides, moves, resizes or the figure paints a new frame, and sent only when it differs;
// - without a compositing manager the same shape cuts the window itself (hard edges instead of a
//   black box), said once on stderr, and undone when a compositor starts. The X server then shows
//   a translucent pixel darkened towards black, so the shape follows what is painted at one alpha
//   threshold: the figure paints each frame with hard edges at that threshold, and every other
//   part counts by its own painted pixels (a round badge, an icon) rather than its rectangle.
//
// GUI thread only.
class PetDesktopCitizen : public QObject {
    Q_OBJECT

public:
    // `figure` is the animation label inside `window`; `composer` is the quick input.
    PetDesktopCitizen(QWidget &window, HiDpiMovieLabel &figure, QuickMessageInput &composer,
                      std::unique_ptr<WindowSystem> system);
    ~PetDesktopCitizen() override;

    WindowSystem &window_system() const { return *m_system; }
    // Everything of the pet that is drawn, in window coordinates.
    QRegion drawn_region();
    // The shape last sent to the window system (empty before the first).
    const QRegion &applied_region() const { return m_applied; }
    bool shaped_fallback() const { return m_shaped_fallback; }
    // The window system's own answer (not the toolkit's, which learns of changes later); false
    // where the window system layer does not reach.
    bool has_keyboard() const;

    // The pet's placeholder figure when no animation plays, in window coordinates.
    static QRegion placeholder_region(double scale);
    // The pixels of `child` it paints itself with alpha at least half, in its own coordinates.
    static QRegion painted_region(QWidget &child);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QObject *child);
    void schedule_shape();
    void apply_shape();
    void follow_compositing(bool running);
    void follow_composer();
    void composer_shown();
    void composer_hidden();
    void follow_focus_window(QWindow *focus);
    QRegion figure_region();
    QRegion child_region(QWidget &child, int radius);

    QWidget &m_window;
    HiDpiMovieLabel &m_figure;
    QuickMessageInput &m_composer;
    std::unique_ptr<WindowSystem> m_system;
    QTimer *m_shape_timer = nullptr;
    QRegion m_applied;
    bool m_shaped_fallback = false;
    bool m_composer_open = false;
    quintptr m_keyboard_owner = 0;
    // Opaque regions per frame number of the playing movie at the current target rectangle.
    QPointer<QMovie> m_mask_movie;
    QRect m_mask_target;
    QHash<int, QRegion> m_frame_regions;
    // Painted regions of the other parts, dropped when one paints, resizes, shows or hides.
    QHash<const QObject *, QRegion> m_child_regions;
    bool m_rendering = false;
};

} // namespace lintor
