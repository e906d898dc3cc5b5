#include "pet/pet_desktop_citizen.h"

#include "pet/pet_geometry.h"
#include "pet/quick_message_input.h"
#include "widgets/hi_dpi_movie_label.h"
#include "window_system/window_system.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QMovie>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace lintor {

namespace {

constexpr int DESIGN_CORNER_RADIUS = 8;

// Said once per run, however often compositing comes and goes.
void report_shaped_fallback() {
    static bool reported = false;
    if (std::exchange(reported, true))
        return;
    std::fprintf(stderr, "Lintor: no compositing manager is running, so the pet is cut out as a shaped "
                         "window with hard edges; its edges turn smooth when a compositor starts.\n");
}

// The polygon's region takes in its edge pixels: the path runs through the last column and row.
QRegion rounded_region(const QRect &rect, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect.x(), rect.y(), rect.width() - 1, rect.height() - 1), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

PetDesktopCitizen::PetDesktopCitizen(QWidget &window, HiDpiMovieLabel &figure, QuickMessageInput &composer,
                                     std::unique_ptr<WindowSystem> system)
    : QObject(&window), m_window(window), m_figure(figure), m_composer(composer),
      m_system(std::move(system)) {
    m_window.setAttribute(Qt::WA_ShowWithoutActivating);
    if (!m_system->active())
        return;
    m_shape_timer = new QTimer(this);
    m_shape_timer->setSingleShot(true);
    m_shape_timer->setInterval(0);
    connect(m_shape_timer, &QTimer::timeout, this, &PetDesktopCitizen::apply_shape);
    connect(m_system.get(), &WindowSystem::compositing_changed, this, &PetDesktopCitizen::follow_compositing);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &PetDesktopCitizen::follow_focus_window);
    m_window.installEventFilter(this);
    for (QObject *child : m_window.children())
        watch(child);
    m_shaped_fallback = !m_system->compositing();
    m_figure.set_hard_edges(m_shaped_fallback);
    if (m_shaped_fallback)
        report_shaped_fallback();
}

PetDesktopCitizen::~PetDesktopCitizen() {
    m_window.removeEventFilter(this);
}

void PetDesktopCitizen::watch(QObject *child) {
    if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
        child->installEventFilter(this);
}

bool PetDesktopCitizen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == &m_window) {
        switch (event->type()) {
        case QEvent::Show:
            // Sent before the window is mapped: the states reach the window manager with the map.
            if (QWindow *handle = m_window.windowHandle()) {
                m_system->prepare_companion(handle);
                m_system->set_takes_focus(handle, m_composer_open);
            }
            m_applied = QRegion();
            schedule_shape();
            break;
        case QEvent::Resize:
            schedule_shape();
            break;
        case QEvent::ChildAdded:
            watch(static_cast<QChildEvent *>(event)->child());
            break;
        case QEvent::ChildRemoved:
            m_child_regions.remove(static_cast<QChildEvent *>(event)->child());
            break;
        default:
            break;
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == &m_composer)
            follow_composer();
        m_child_regions.remove(watched);
        schedule_shape();
        break;
    case QEvent::Move:
        schedule_shape();
        break;
    case QEvent::Resize:
        m_child_regions.remove(watched);
        schedule_shape();
        break;
    case QEvent::Paint:
        // The figure paints when its movie shows a new frame: its outline may have changed. The
        // other parts count by their painted pixels only without a compositor.
        if (watched == &m_figure) {
            schedule_shape();
        } else if (m_shaped_fallback && !m_rendering && m_child_regions.remove(watched)) {
            schedule_shape();
        }
        break;
    default:
        break;
    }
    return false;
}

void PetDesktopCitizen::schedule_shape() {
    if (m_shape_timer && !m_shape_timer->isActive())
        m_shape_timer->start();
}

void PetDesktopCitizen::apply_shape() {
    QWindow *handle = m_window.windowHandle();
    if (!handle || !m_window.isVisible())
        return;
    const QRegion region = drawn_region();
    if (region == m_applied)
        return;
    m_applied = region;
    m_system->set_input_shape(handle, region);
    if (m_shaped_fallback)
        m_window.setMask(region);
}

void PetDesktopCitizen::follow_compositing(bool running) {
    m_shaped_fallback = !running;
    m_figure.set_hard_edges(m_shaped_fallback);
    m_child_regions.clear();
    m_frame_regions.clear();
    if (running) {
        m_window.clearMask();
    } else {
        report_shaped_fallback();
        m_window.setMask(m_applied.isEmpty() ? drawn_region() : m_applied);
    }
    m_window.update();
}

// --- the keyboard ---

// Children get show and hide events with the pet as well; only the composer's own opening and
// closing count, or showing the pet with its composer open would take the keyboard.
void PetDesktopCitizen::follow_composer() {
    const bool open = !m_composer.isHidden();
    if (open == m_composer_open)
        return;
    m_composer_open = open;
    if (open)
        composer_shown();
    else
        composer_hidden();
}

void PetDesktopCitizen::composer_shown() {
    QWindow *handle = m_window.windowHandle();
    if (!handle)
        return;
    quintptr owner = m_system->keyboard_window();
    if (owner == 0 || owner == handle->winId())
        owner = m_system->active_window();
    m_keyboard_owner = owner == handle->winId() ? 0 : owner;
    m_system->set_takes_focus(handle, true);
    // The user clicked the pet to type: the keyboard follows that click. Asked of the window
    // manager and set directly as well: a manager that saw the keyboard handed back directly the
    // last time may weigh the request against that hand-over and refuse it (openbox does).
    m_window.activateWindow();
    m_system->give_keyboard(handle->winId());
}

bool PetDesktopCitizen::has_keyboard() const {
    const QWindow *handle = m_window.windowHandle();
    return handle && m_system->active() && m_system->keyboard_window() == handle->winId();
}

// While the composer is open the keyboard may leave the pet and come back (the user clicked the
// chat window, or another program, and then the pet): the window it went to is the one to hand it
// back to, not the one from before the composer opened.
void PetDesktopCitizen::follow_focus_window(QWindow *focus) {
    QWindow *handle = m_window.windowHandle();
    if (!m_composer_open || !handle || focus == handle)
        return;
    if (focus) {
        m_keyboard_owner = focus->winId();
        return;
    }
    const quintptr elsewhere = m_system->keyboard_window();
    if (elsewhere != 0 && elsewhere != handle->winId())
        m_keyboard_owner = elsewhere;
}

void PetDesktopCitizen::composer_hidden() {
    QWindow *handle = m_window.windowHandle();
    if (!handle)
        return;
    // Read before the hint changes: the window manager may move the keyboard on its own then.
    const bool pet_has_keyboard = m_system->keyboard_window() == handle->winId();
    m_system->set_takes_focus(handle, false);
    const quintptr previous = std::exchange(m_keyboard_owner, 0);
    if (previous && pet_has_keyboard)
        m_system->give_keyboard(previous);
}

// --- the shape ---

QRegion PetDesktopCitizen::placeholder_region(double scale) {
    return QRegion(scaled_rect(scale, 66, 105, 104, 116), QRegion::Ellipse);
}

QRegion PetDesktopCitizen::painted_region(QWidget &child) {
    if (child.size().isEmpty())
        return {};
    QImage image(child.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    child.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool opaque = x < image.width() && qAlpha(line[x]) >= 128;
            if (opaque && start < 0) {
                start = x;
            } else if (!opaque && start >= 0) {
                region += QRect(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    return region;
}

QRegion PetDesktopCitizen::figure_region() {
    QMovie *movie = m_figure.movie();
    const double scale = double(m_window.width()) / DESIGN_WIDTH;
    if (!movie || !movie->isValid())
        return placeholder_region(scale);
    const QImage frame = movie->currentImage();
    const QRect target = HiDpiMovieLabel::target_rect(frame.size(), m_figure.renderSize(), m_figure.size())
                             .toAlignedRect()
                             .translated(m_figure.pos());
    if (movie != m_mask_movie || target != m_mask_target) {
        m_mask_movie = movie;
        m_mask_target = target;
        m_frame_regions.clear();
    }
    const int number = movie->currentFrameNumber();
    auto found = m_frame_regions.constFind(number);
    if (found != m_frame_regions.constEnd())
        return *found;
    const QRegion region =
        m_figure.opaque_region().translated(m_figure.pos()).intersected(m_figure.geometry());
    m_frame_regions.insert(number, region);
    return region;
}

QRegion PetDesktopCitizen::drawn_region() {
    QRegion region;
    if (!m_figure.isHidden())
        region += figure_region();
    const double scale = double(m_window.width()) / DESIGN_WIDTH;
    const int radius = std::max(6, scaled_value(scale, DESIGN_CORNER_RADIUS));
    for (QObject *object : m_window.children()) {
        if (!object->isWidgetType() || object == &m_figure)
            continue;
        auto *child = static_cast<QWidget *>(object);
        // The interaction surface covers the whole window and draws nothing.
        if (child->isWindow() || child->isHidden() ||
            child->objectName() == QLatin1String("petInteractionSurface"))
            continue;
        region += child_region(*child, radius);
    }
    return region.intersected(m_window.rect());
}

// With a compositor the shape only takes the pointer, and a part's rounded rectangle serves; the
// cut window shows exactly these pixels, so there they are the painted ones.
QRegion PetDesktopCitizen::child_region(QWidget &child, int radius) {
    const QRect rect = child.geometry();
    if (!m_shaped_fallback)
        return rect.width() <= 2 * radius || rect.height() <= 2 * radius ? QRegion(rect, QRegion::Ellipse)
                                                                         : rounded_region(rect, radius);
    auto found = m_child_regions.constFind(&child);
    if (found == m_child_regions.constEnd()) {
        m_rendering = true;
        found = m_child_regions.insert(&child, painted_region(child));
        m_rendering = false;
    }
    return found->translated(rect.topLeft());
}

} // namespace lintor
