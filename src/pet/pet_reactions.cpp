/*
 * Connects the pet window to the reaction picker popup and to a small notice about new releases.
 * The picker's choices are passed on as signals, while the profile's account state and own skin
 * are pushed into it, again each time it opens. The provider given by the owner is wrapped so that
 * every request carries the skin as text. The notice is a button inside the pet window that hides
 * itself on a timer and, when clicked, opens the picker at the releases view.
 */
#include "pet/pet_reactions.h"

#include "common/screenshot_activity.h"
#include "pet/pet_profile.h"
#include "pet/reaction_picker_menu.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

namespace lintor {
namespace {

constexpr int RELEASE_NOTICE_MS = 6500;
constexpr int PICKER_GAP = 10;

} // namespace

PetReactions::PetReactions(QWidget &window, const PetProfile &profile)
    : QObject(&window), m_window(window), m_profile(profile) {
    m_picker = new ReactionPickerMenu(nullptr, nullptr);
    m_picker->setWindowTitle(window.windowTitle());
    m_picker->enable_releases();
    connect(m_picker, &ReactionPickerMenu::selected, this, &PetReactions::manual_reaction_requested);
    connect(m_picker, &ReactionPickerMenu::releases_opened, this, &PetReactions::releases_opened);
    connect(m_picker, &ReactionPickerMenu::closed, this, &PetReactions::picker_closed);
    // The picker is put away before the request goes out. A guest is sent to login, and any other
    // account state to pairing.
    connect(m_picker, &ReactionPickerMenu::account_action_requested, this, [this] {
        m_picker->hide();
        if (m_profile.account_state() == AccountState::guest)
            emit login_requested();
        else
            emit pairing_requested();
    });

    m_release_notice = new QToolButton(&window);
    m_release_notice->setObjectName(QStringLiteral("releaseNotice"));
    m_release_notice->setText(QStringLiteral("今日份可爱到窝啦 ♡"));
    m_release_notice->setCursor(Qt::PointingHandCursor);
    m_release_notice->setStyleSheet(QStringLiteral(
        "#releaseNotice { background: #FFF7F4; color: #D94B45; border: 1px solid #F3B6B0; border-radius: 8px;"
        " padding: 6px; font-size: 12px; }"));
    m_release_notice->hide();
    connect(m_release_notice, &QToolButton::clicked, this, &PetReactions::open_new_reactions);
    m_release_timer = new QTimer(this);
    m_release_timer->setSingleShot(true);
    connect(m_release_timer, &QTimer::timeout, m_release_notice, &QWidget::hide);

    // The signal only reports later calls, so the state the profile already has is applied once by
    // hand.
    connect(&profile, &PetProfile::account_state_set, this, &PetReactions::follow_account_state);
    follow_account_state();
    set_provider({});
}

PetReactions::~PetReactions() {
    // The window was not handed to the picker as its owner, so it is deleted here.
    delete m_picker;
}

void PetReactions::set_provider(Provider provider) {
    // Shared ownership lets a wrapper still held by a running load keep its callable alive after
    // another provider replaces it.
    m_shared_provider = provider ? std::make_shared<Provider>(std::move(provider)) : nullptr;
    if (!m_shared_provider) {
        m_picker->set_provider(nullptr);
        return;
    }
    refresh_skin();
}

// The own skin is bound into the provider on the GUI thread, so a loader never reads the profile.
void PetReactions::refresh_skin() {
    if (!m_shared_provider)
        return;
    // Both are captured by value. A changed skin therefore reaches the picker only with the next
    // call of this method.
    auto shared = m_shared_provider;
    const QString skin = skin_text(m_profile.own_skin());
    m_picker->set_provider(
        [shared, skin](const ReactionRequest &request, const ReactionPageLoader::Progress &progress,
                       std::stop_token stop) { return (*shared)(request, skin, progress, std::move(stop)); });
}

void PetReactions::enable_favorites(std::function<bool(const QString &)> lookup,
                                    std::function<std::optional<bool>(const QString &)> toggle) {
    m_picker->enable_favorites(std::move(lookup), std::move(toggle));
    follow_account_state();
}

const ReactionItem *PetReactions::shown_item(const QString &reaction_id) const {
    return m_picker->shown_item(reaction_id);
}

void PetReactions::set_screenshot_activity(const ScreenshotActivity *activity) {
    // Only the pointer is kept, and show_release_notice reads through it, so the activity must
    // stay alive for as long as it is set here.
    m_screenshot = activity;
    m_picker->set_screenshot_activity(activity);
}

void PetReactions::follow_account_state() {
    m_picker->set_delivery_mode(m_profile.account_state());
    refresh_skin();
}

// Tries right, left, above and below the pet in that order, then the roomier side. With an area of
// 0 to 1919, a pet covering x 1640 to 1899 and a 400 px picker, the right has 20 px of the 410
// needed, so the picker goes left at 1640 - 400 - 10 = 1230.
QPoint PetReactions::picker_position() const {
    const QRect pet = m_window.frameGeometry();
    const QSize size = m_picker->size();
    QScreen *screen = QGuiApplication::screenAt(pet.center());
    // When no screen holds the pet's centre, a huge square stands in, so the room checks and
    // clamps below still have bounds.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    const int top = m_anchor_top ? m_anchor_top() : pet.top();
    const int right_room = area.right() - pet.right();
    const int left_room = pet.left() - area.left();
    QPoint position;
    if (right_room >= size.width() + PICKER_GAP)
        position = QPoint(pet.right() + PICKER_GAP, top);
    else if (left_room >= size.width() + PICKER_GAP)
        position = QPoint(pet.left() - size.width() - PICKER_GAP, top);
    else if (pet.top() - area.top() >= size.height() + PICKER_GAP)
        position = QPoint(pet.center().x() - size.width() / 2, pet.top() - size.height() - PICKER_GAP);
    else if (area.bottom() - pet.bottom() >= size.height() + PICKER_GAP)
        position = QPoint(pet.center().x() - size.width() / 2, pet.bottom() + PICKER_GAP);
    else
        position = right_room > left_room ? QPoint(pet.right() + PICKER_GAP, top)
                                          : QPoint(pet.left() - size.width() - PICKER_GAP, top);
    // std::clamp needs its low bound not to exceed the high one. The inner max ensures that when
    // the picker is larger than the area, which then starts it at the left or top edge.
    position.setX(
        std::clamp(position.x(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
    position.setY(
        std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1)));
    return position;
}

void PetReactions::toggle_picker() {
    if (m_picker->isVisible()) {
        m_picker->hide();
        return;
    }
    refresh_skin();
    // The size must be fixed before picker_position() is called, since that reads it to choose a
    // side.
    m_picker->setFixedSize(m_picker->preferred_size());
    m_picker->popup(picker_position());
    // A zero timer runs once control is back in the event loop, so the search field is focused
    // after the popup call has returned.
    QTimer::singleShot(0, m_picker, &ReactionPickerMenu::focus_search);
}

void PetReactions::open_picker_at(const QPoint &anchor) {
    refresh_skin();
    m_picker->setFixedSize(m_picker->preferred_size());
    // Raised by its own height, the picker has its lower left corner at the anchor.
    m_picker->popup(anchor - QPoint(0, m_picker->height()));
    QTimer::singleShot(0, m_picker, &ReactionPickerMenu::focus_search);
}

void PetReactions::hide_picker() {
    m_picker->hide();
}

void PetReactions::add_picker_toggle(QWidget *toggle) {
    m_picker->add_toggle(toggle);
}

void PetReactions::set_release_unread(bool unread) {
    m_picker->set_release_unread(unread);
    // Clearing the mark also takes the notice down, but setting it does not bring the notice up;
    // that is left to show_release_notice().
    if (!unread)
        dismiss_release_notice();
    emit release_unread_set(unread);
}

bool PetReactions::show_release_notice() {
    // Refuses while the notice would be unseen or in the way. Nothing is queued, so on false the
    // caller has to ask again.
    if (!m_window.isVisible() || m_picker->isVisible() || QApplication::activePopupWidget() ||
        (m_screenshot && m_screenshot->active()) || (m_busy && m_busy()))
        return false;
    // The scale is the window's width against the 260 px design. A 340 px window gives about 1.31
    // and, with fractions cut off, the geometry 26, 7, 287, 49.
    const double scale = m_window.width() / 260.0;
    m_release_notice->setGeometry(int(20 * scale), int(6 * scale), int(220 * scale), int(38 * scale));
    m_release_notice->show();
    m_release_notice->raise();
    m_release_timer->start(RELEASE_NOTICE_MS);
    return true;
}

void PetReactions::dismiss_release_notice() {
    m_release_timer->stop();
    m_release_notice->hide();
}

bool PetReactions::release_notice_visible() const {
    return m_release_notice->isVisible();
}

void PetReactions::open_new_reactions() {
    dismiss_release_notice();
    // Toggling an open picker would close it, so this is done only when it is hidden; the view is
    // selected in both cases.
    if (!m_picker->isVisible())
        toggle_picker();
    m_picker->select_view(ReactionView::releases);
}

void PetReactions::set_language_driven_enabled(bool enabled) {
    if (enabled == m_language_driven)
        return;
    m_language_driven = enabled;
    emit language_driven_changed(enabled);
}

void PetReactions::reset_session() {
    // This also stops the notice timer and emits release_unread_set(false). The provider and the
    // language-driven setting are kept.
    set_release_unread(false);
    m_picker->hide();
}

} // namespace lintor
