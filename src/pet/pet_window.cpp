#include "pet/pet_window.h"

#include "pet/guest_tools.h"
#include "pet/image_preview.h"
#include "pet/interaction_menu.h"
#include "pet/pet_interaction_surface.h"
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
    qApp->installEventFilter(this);
    restore_base_state();
    m_surface->raise();
    apply_scaled_layout();
    rescale_current_movie();
}

PetWindow::~PetWindow() {
    if (qApp)
        qApp->removeEventFilter(this);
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
    connect(m_presence, &PetPresence::context_menu_requested, this, &PetWindow::show_context_menu);

    m_surface = new PetInteractionSurface(*this);

    m_picture_card = new PetPictureCard(*this);
    connect(m_picture_card, &PetPictureCard::open_requested, this, &PetWindow::image_open_requested);
    connect(m_picture_card, &PetPictureCard::timed_out, this, &PetWindow::hide_image_preview);

    m_interaction_action = new QAction(kezu_icon(QStringLiteral("pointer")), QStringLiteral("互动"), this);
    connect(m_interaction_action, &QAction::triggered, this, &PetWindow::toggle_interaction_palette);

    m_quick_input = new QuickMessageInput(this);
    m_quick_input->install_tools(m_interaction_action);
    m_quick_input->hide();
    connect(m_quick_input, &QuickMessageInput::send_clicked, this, &PetWindow::activate_quick_action);
    connect(m_quick_input, &QLineEdit::returnPressed, this, &PetWindow::submit_quick_message);
    connect(m_quick_input, &QuickMessageInput::cancelled, this, &PetWindow::close_quick_input);
    connect(m_quick_input, &QuickMessageInput::image_pasted, this, &PetWindow::paste_quick_image);
    connect(m_quick_input, &QuickMessageInput::layout_changed, this, &PetWindow::apply_scaled_layout);
    connect(m_quick_input, &QLineEdit::textChanged, this, &PetWindow::apply_typing_rule);

    m_guest_tools = new GuestTools(this);
    m_guest_tools->hide();
    connect(m_guest_tools, &GuestTools::interaction_clicked, this, &PetWindow::toggle_interaction_palette);

    m_bubble->add_cover(m_quick_input);
    m_bubble->add_cover(m_picture_card->preview());

    m_interaction_menu = new InteractionMenu(*m_profile, this);
    connect(m_interaction_menu, &InteractionMenu::interaction_chosen, this, &PetWindow::choose_interaction);
    connect(m_placement, &PetPlacement::position_lock_changed, m_surface,
            &PetInteractionSurface::update_cursor);
}

// --- size and layout ---

void PetWindow::rescale_current_movie() {
    m_pet_label->setRenderSize(m_placement->movie_target_size());
}

void PetWindow::apply_scaled_layout() {
    const double s = m_placement->scale();
    const bool preview_shown = m_picture_card->shown();
    const bool input_shown = !m_quick_input->isHidden();

    m_bubble->label()->setGeometry(m_placement->scaled_geometry(20, 6, 220, 68));
    const QRect input = m_placement->scaled_geometry(15, 4, 230, 0);
    m_quick_input->setGeometry(input.x(), input.y(), input.width(), QuickMessageInput::HEIGHT);
    m_guest_tools->setGeometry(input.x(), input.y(), input.width(), GuestTools::HEIGHT);
    m_picture_card->preview()->setGeometry(preview_shown ? m_placement->scaled_geometry(15, 0, 230, 150)
                                                         : m_placement->scaled_geometry(15, 4, 230, 150));
    QRect pet = preview_shown ? m_placement->scaled_geometry(35, 150, 190, 210)
                              : m_placement->scaled_geometry(35, 76, 190, 210);
    if (input_shown && !preview_shown) {
        const int input_bottom = m_quick_input->geometry().bottom();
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
    if (m_interaction_menu->isVisible()) {
        position_interaction_palette();
        m_interaction_menu->raise();
    }
}

void PetWindow::raise_stack() {
    m_surface->raise();
    // The guest tools are buttons too: a re-layout must not bury them under the surface, or they
    // would stop taking clicks until shown again.
    for (QWidget *child :
         {static_cast<QWidget *>(m_guest_tools), static_cast<QWidget *>(m_picture_card->preview()),
          static_cast<QWidget *>(m_presence->presence_badge()),
          static_cast<QWidget *>(m_presence->presence_icon()),
          static_cast<QWidget *>(m_presence->unread_badge()), static_cast<QWidget *>(m_quick_input)}) {
        if (!child->isHidden())
            child->raise();
    }
}

// A click toggles the composer, except while a picture shows or is awaited.
void PetWindow::click() {
    if (m_expression == QLatin1String("picture_receive") || m_picture_card->shown())
        return;
    if (!m_quick_input->isHidden() || !m_guest_tools->isHidden())
        close_quick_input();
    else
        open_quick_input();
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
    if (!m_interaction_menu || !m_placement)
        return;
    if (m_interaction_menu->isVisible())
        position_interaction_palette();
    m_placement->window_moved();
}

void PetWindow::contextMenuEvent(QContextMenuEvent *event) {
    show_context_menu(event->globalPos());
    event->accept();
}

bool PetWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::MouseButtonPress || m_guest_tools->isHidden())
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() == this || QApplication::activePopupWidget())
        return false;
    m_guest_tools->hide();
    return false;
}

} // namespace lintor
