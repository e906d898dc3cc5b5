#include "pet/pet_window.h"

#include "pet/guest_tools.h"
#include "pet/image_preview.h"
#include "pet/interaction_menu.h"
#include "pet/pet_interaction_surface.h"
#include "pet/pet_texts.h"
#include "pet/quick_message_input.h"
#include "pet/unread_badge.h"
#include "widgets/hi_dpi_movie_label.h"
#include "widgets/kezu_context_menu.h"
#include "widgets/kezu_icon.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsColorizeEffect>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace lintor {

namespace {

QTimer *single_shot_timer(QObject *parent, const char *name) {
    auto *timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setSingleShot(true);
    return timer;
}

} // namespace

PetWindow::PetWindow(Skin partner_skin, Skin own_skin, StateMatcher state_matcher,
                     StateGifMatcher state_gif_matcher, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_state_matcher(std::move(state_matcher)), m_state_gif_matcher(std::move(state_gif_matcher)) {
    setObjectName(QStringLiteral("petWindow"));
    setWindowTitle(QStringLiteral("Kezu桌宠"));
    setAttribute(Qt::WA_TranslucentBackground);
#ifdef Q_OS_MACOS
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
#endif
    m_profile = new PetProfile(partner_skin, own_skin, this);
    m_placement = new PetPlacement(*this);
    connect(m_placement, &PetPlacement::position_changed, this, &PetWindow::position_changed);
    connect(m_placement, &PetPlacement::size_preset_changed, this, &PetWindow::size_preset_changed);
    connect(m_placement, &PetPlacement::position_lock_changed, this, &PetWindow::position_lock_changed);
    connect(m_placement, &PetPlacement::resized, this, [this] {
        apply_scaled_layout();
        rescale_current_movie();
    });
    connect(m_placement, &PetPlacement::clicked, this, &PetWindow::click);
    connect(m_profile, &PetProfile::account_state_set, this, &PetWindow::follow_account_state);
    connect(m_profile, &PetProfile::own_skin_changed, this, &PetWindow::follow_own_skin);
    connect(m_profile, &PetProfile::partner_skin_changed, this, &PetWindow::follow_partner_skin);
    connect(m_profile, &PetProfile::own_status_changed, this, &PetWindow::follow_own_status);
    connect(m_profile, &PetProfile::partner_status_set, this, &PetWindow::follow_partner_status);
    connect(m_profile, &PetProfile::state_gifs_changed, this, &PetWindow::refresh_state_asset);
    connect(m_profile, &PetProfile::notice_requested, this,
            [this](const QString &text, int ms) { m_bubble->show_temporary_notice(text, ms); });
    build_children();
    restore_base_state();
    m_surface->raise();
    apply_scaled_layout();
    rescale_current_movie();
}

PetWindow::~PetWindow() {
    // ~QWidget hides and deletes the children after this destructor has run; their hide and
    // focus signals must not reach the half-destroyed pet.
    const QObjectList children = this->children();
    for (QObject *child : children)
        child->disconnect(this);
}

void PetWindow::build_children() {
    m_restore_timer = single_shot_timer(this, "restoreTimer");
    m_picture_wait_timer = single_shot_timer(this, "pictureWaitTimer");
    connect(m_restore_timer, &QTimer::timeout, this, &PetWindow::restore_after_timer);
    connect(m_picture_wait_timer, &QTimer::timeout, this, &PetWindow::end_picture_wait);

    m_pet_label = new HiDpiMovieLabel(this);
    m_pet_label->setObjectName(QStringLiteral("petAnimation"));
    m_pet_label->setAlignment(Qt::AlignCenter);
    m_pet_label->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_bubble = new PetBubble(*this);

    m_presence = new PetPresence(*this, *m_pet_label, *m_profile);
    connect(m_presence, &PetPresence::partner_reported, this, &PetWindow::follow_partner_report);
    connect(m_presence, &PetPresence::connection_lost_changed, this, &PetWindow::follow_connection_lost);
    connect(m_presence, &PetPresence::notice_requested, this,
            [this](const QString &text, int ms) { m_bubble->show_temporary_notice(text, ms); });
    connect(m_presence, &PetPresence::notice_cleared, this, [this] { m_bubble->clear_notice(); });
    connect(m_presence, &PetPresence::notice_withdrawn, this,
            [this](const QString &text) { m_bubble->withdraw_notice(text); });
    connect(m_presence, &PetPresence::presence_changed, this,
            [this] { m_bubble->set_partner_offline(m_presence->partner_online() == false); });
    connect(m_presence, &PetPresence::open_chat_requested, this, &PetWindow::open_chat);
    connect(m_presence, &PetPresence::context_menu_requested, this,
            [this](const QPoint &at) { m_context_menu->exec(at); });

    m_surface = new PetInteractionSurface(this);
    connect(m_surface, &PetInteractionSurface::pressed, m_placement,
            &PetPlacement::begin_pointer_interaction);
    connect(m_surface, &PetInteractionSurface::moved, m_placement,
            &PetPlacement::continue_pointer_interaction);
    connect(m_surface, &PetInteractionSurface::released, m_placement, &PetPlacement::end_pointer_interaction);
    connect(m_surface, &PetInteractionSurface::context_menu_requested, this,
            [this](const QPoint &at) { m_context_menu->exec(at); });
    connect(m_placement, &PetPlacement::position_lock_changed, m_surface,
            &PetInteractionSurface::set_position_locked);

    m_picture_card = new PetPictureCard(*this);
    connect(m_picture_card, &PetPictureCard::open_requested, this, &PetWindow::image_open_requested);
    connect(m_picture_card, &PetPictureCard::timed_out, this, &PetWindow::hide_image_preview);

    PetPlacement *placement = m_placement;
    m_composer = new PetComposer(*this, *m_profile, [placement] { return placement->screen_areas(); });
    PetComposer *composer = m_composer;
    connect(composer, &PetComposer::quick_send_requested, this, &PetWindow::quick_send_requested);
    connect(composer, &PetComposer::pairing_requested, this, &PetWindow::pairing_requested);
    connect(composer, &PetComposer::image_paste_requested, this, &PetWindow::image_paste_requested);
    connect(composer, &PetComposer::image_drop_requested, this, &PetWindow::image_drop_requested);
    connect(composer, &PetComposer::remote_image_drop_requested, this,
            &PetWindow::remote_image_drop_requested);
    connect(composer, &PetComposer::file_drop_requested, this, &PetWindow::file_drop_requested);
    connect(composer, &PetComposer::link_drop_requested, this, &PetWindow::link_drop_requested);
    connect(composer, &PetComposer::interaction_requested, this, &PetWindow::interaction_requested);
    connect(composer, &PetComposer::opening, this, [this] { m_bubble->hide(); });
    connect(composer, &PetComposer::input_shown_changed, this, &PetWindow::apply_scaled_layout);
    connect(composer->quick_input(), &QuickMessageInput::layout_changed, this,
            &PetWindow::apply_scaled_layout);
    connect(composer, &PetComposer::draft_changed, this, &PetWindow::apply_typing_rule);
    connect(composer, &PetComposer::finished, this, &PetWindow::refresh_bubble);
    connect(composer, &PetComposer::catch_started, this, &PetWindow::begin_image_catch);
    connect(composer, &PetComposer::catch_cancelled, this, &PetWindow::cancel_image_catch);
    connect(composer, &PetComposer::drop_committed, this, &PetWindow::commit_drop);
    connect(m_surface, &PetInteractionSurface::drag_caught, composer, &PetComposer::begin_image_catch);
    connect(m_surface, &PetInteractionSurface::drag_left, composer, &PetComposer::cancel_image_catch);
    connect(m_surface, &PetInteractionSurface::dropped, composer, &PetComposer::commit_drop);
    connect(m_surface, &PetInteractionSurface::drop_refused, this,
            [composer] { composer->show_pairing_hint(); });

    m_bubble->add_cover(m_composer->quick_input());
    m_bubble->add_cover(m_picture_card->preview());

    m_context_menu = new PetContextMenu(*this, *m_profile, *m_placement);
    PetContextMenu *menu = m_context_menu;
    connect(menu, &PetContextMenu::open_chat_requested, this, &PetWindow::open_chat);
    connect(menu, &PetContextMenu::register_requested, this, &PetWindow::register_requested);
    connect(menu, &PetContextMenu::status_requested, this, &PetWindow::status_requested);
    connect(menu, &PetContextMenu::hide_requested, this, &PetWindow::hide_requested);
    connect(menu, &PetContextMenu::account_requested, this, &PetWindow::account_requested);
    connect(menu, &PetContextMenu::logout_requested, this, &PetWindow::logout_requested);
    connect(menu, &PetContextMenu::size_preset_chosen, placement, &PetPlacement::set_size_preset);
    connect(menu, &PetContextMenu::position_lock_toggled, placement, &PetPlacement::set_position_locked);
    connect(menu, &PetContextMenu::reset_position_requested, placement,
            &PetPlacement::reset_position_and_size);
}

// --- size and layout ---

void PetWindow::rescale_current_movie() {
    m_pet_label->setRenderSize(m_placement->movie_target_size());
}

void PetWindow::apply_scaled_layout() {
    const double s = m_placement->scale();
    QuickMessageInput *quick_input = m_composer->quick_input();
    const bool preview_shown = m_picture_card->shown();
    const bool input_shown = !quick_input->isHidden();

    m_bubble->label()->setGeometry(m_placement->scaled_geometry(20, 6, 220, 68));
    const QRect input = m_placement->scaled_geometry(15, 4, 230, 0);
    quick_input->setGeometry(input.x(), input.y(), input.width(), QuickMessageInput::HEIGHT);
    m_composer->guest_tools()->setGeometry(input.x(), input.y(), input.width(), GuestTools::HEIGHT);
    m_picture_card->preview()->setGeometry(preview_shown ? m_placement->scaled_geometry(15, 0, 230, 150)
                                                         : m_placement->scaled_geometry(15, 4, 230, 150));
    QRect pet = preview_shown ? m_placement->scaled_geometry(35, 150, 190, 210)
                              : m_placement->scaled_geometry(35, 76, 190, 210);
    if (input_shown && !preview_shown) {
        const int input_bottom = quick_input->geometry().bottom();
        const int top = std::max(pet.top(), input_bottom + 9);
        pet = QRect(pet.x(), top, pet.width(), std::min(pet.height(), height() - top - 8));
    }
    m_pet_label->setGeometry(pet);

    const int offset = pet.top() - scaled_value(s, 76);
    m_presence->presence_badge()->setGeometry(
        m_placement->scaled_geometry(182, 86, 16, 16).translated(0, offset));
    m_presence->presence_icon()->setGeometry(
        m_placement->scaled_geometry(201, 82, 24, 24).translated(0, offset));
    m_presence->unread_badge()->setGeometry(
        m_placement->scaled_geometry(218, 108, 34, 34).translated(0, offset));

    m_bubble->set_scale(s);
    m_picture_card->set_scale(s);
    m_surface->setGeometry(rect());
    m_presence->set_scale(s);

    raise_stack();
    InteractionMenu *palette = m_composer->interaction_menu();
    if (palette->isVisible()) {
        m_composer->position_interaction_palette();
        palette->raise();
    }
}

void PetWindow::raise_stack() {
    m_surface->raise();
    // The guest tools are buttons too: a re-layout must not bury them under the surface, or they
    // would stop taking clicks until shown again.
    for (QWidget *child : {static_cast<QWidget *>(m_composer->guest_tools()),
                           static_cast<QWidget *>(m_picture_card->preview()),
                           static_cast<QWidget *>(m_presence->presence_badge()),
                           static_cast<QWidget *>(m_presence->presence_icon()),
                           static_cast<QWidget *>(m_presence->unread_badge()),
                           static_cast<QWidget *>(m_composer->quick_input())}) {
        if (!child->isHidden())
            child->raise();
    }
}

// A click toggles the composer, except while a picture shows or is awaited.
void PetWindow::click() {
    if (m_expression == QLatin1String("picture_receive") || m_picture_card->shown())
        return;
    if (m_composer->is_open())
        m_composer->close();
    else
        m_composer->open();
}

// --- drags and drops ---

void PetWindow::begin_image_catch() {
    m_typing = false;
    m_composer->hide_input();
    m_picture_card->hide();
    m_placement->set_image_preview_expanded(false);
    enter_picture_pose(m_profile->partner_skin(), CATCH_LIMIT_MS);
    m_bubble->show_temporary_notice(pet_texts::CATCH);
}

void PetWindow::cancel_image_catch() {
    m_picture_wait_timer->stop();
    m_bubble->clear_notice();
    restore_base_state();
    refresh_bubble();
}

// Stays until the controller reports the outcome, or the pose's time limit gives up on it.
void PetWindow::commit_drop() {
    m_picture_wait_timer->start(PICTURE_WAIT_LIMIT_MS);
    m_bubble->hold_notice(pet_texts::DROP_TEXT);
}

// The fallback for a transfer or a drag that never reported back: the pose, the catch and the
// notices that belong to them go, and the pet answers clicks again.
void PetWindow::end_picture_wait() {
    m_picture_wait_timer->stop();
    m_composer->stop_catching();
    m_bubble->withdraw_notice(pet_texts::CATCH.text);
    m_bubble->withdraw_notice(pet_texts::DROP_TEXT);
    if (m_expression == QLatin1String("picture_receive") && !m_picture_card->shown())
        restore_base_state();
    refresh_bubble();
}

void PetWindow::finish_image_send(bool succeeded, const QString &message) {
    m_composer->stop_catching();
    m_picture_wait_timer->stop();
    // Only the pose an attempt left behind ends; a paste from the composer never entered it, and
    // what the pet showed before stays.
    if (m_expression == QLatin1String("picture_receive") && !m_picture_card->shown())
        restore_base_state();
    m_bubble->show_temporary_notice(message,
                                    succeeded ? pet_texts::SEND_SUCCEEDED_MS : pet_texts::SEND_FAILED_MS);
}

// --- events ---

void PetWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_movie && m_movie->isValid())
        return;
    const double s = m_placement->scale();
    painter.scale(s, s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF5, 0xA6, 0xB8));
    painter.drawEllipse(QRectF(66, 105, 104, 116));
    painter.setBrush(QColor(0xFF, 0xF7, 0xF3));
    painter.drawEllipse(QRectF(85, 143, 68, 58));
    QPen eyes(QColor(0x3B, 0x30, 0x34), 5);
    eyes.setCapStyle(Qt::RoundCap);
    painter.setPen(eyes);
    painter.drawPoint(QPointF(101, 158));
    painter.drawPoint(QPointF(137, 158));
}

void PetWindow::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    if (!m_composer || !m_placement)
        return;
    if (m_composer->interaction_menu()->isVisible())
        m_composer->position_interaction_palette();
    m_placement->window_moved();
}

void PetWindow::contextMenuEvent(QContextMenuEvent *event) {
    m_context_menu->exec(event->globalPos());
    event->accept();
}

} // namespace lintor
