#include "pet/pet_composer.h"

#include "pet/guest_tools.h"
#include "pet/interaction_menu.h"
#include "pet/pet_profile.h"
#include "pet/quick_message_input.h"
#include "widgets/kezu_icon.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

namespace lintor {

namespace {

// Shortest time between two pairing hints, so repeated attempts do not keep reopening the tooltip.
constexpr qint64 HINT_INTERVAL_MS = 2000;

} // namespace

PetComposer::PetComposer(QWidget &window, const PetProfile &profile, ScreenProvider screens)
    : QObject(&window), m_window(window), m_profile(profile), m_screens(std::move(screens)) {
    m_reaction_action = new QAction(kezu_reaction_icon(), pet_texts::REACTION_ACTION, this);
    connect(m_reaction_action, &QAction::triggered, this, &PetComposer::request_reaction_picker);
    m_interaction_action =
        new QAction(kezu_icon(QStringLiteral("pointer")), pet_texts::INTERACTION_ACTION, this);
    connect(m_interaction_action, &QAction::triggered, this, &PetComposer::toggle_interaction_palette);

    m_quick_input = new QuickMessageInput(&window);
    m_quick_input->install_tools(m_reaction_action, m_interaction_action);
    m_quick_input->hide();
    connect(m_quick_input, &QLineEdit::returnPressed, this, &PetComposer::submit);
    connect(m_quick_input, &QuickMessageInput::send_clicked, this, &PetComposer::activate_send_button);
    connect(m_quick_input, &QuickMessageInput::cancelled, this, &PetComposer::close);
    connect(m_quick_input, &QuickMessageInput::image_pasted, this, &PetComposer::paste_image);
    connect(m_quick_input, &QLineEdit::textChanged, this, &PetComposer::draft_changed);

    m_guest_tools = new GuestTools(&window);
    m_guest_tools->hide();
    connect(m_guest_tools, &GuestTools::reaction_clicked, this, &PetComposer::request_reaction_picker);
    connect(m_guest_tools, &GuestTools::interaction_clicked, this, &PetComposer::toggle_interaction_palette);

    m_interaction_menu = new InteractionMenu(profile, &window);
    connect(m_interaction_menu, &InteractionMenu::interaction_chosen, this, &PetComposer::choose_interaction);

    // Looked at on the next turn: the keyboard passes between two of the pet's windows (the
    // composer and the picker) through a moment with no focus window at all.
    m_focus_check = new QTimer(this);
    m_focus_check->setSingleShot(true);
    m_focus_check->setInterval(0);
    connect(m_focus_check, &QTimer::timeout, this, &PetComposer::follow_focus_window);
    connect(qApp, &QGuiApplication::focusWindowChanged, m_focus_check, qOverload<>(&QTimer::start));

    qApp->installEventFilter(this);
}

PetComposer::~PetComposer() {
    // qApp is null once the application object is gone.
    if (qApp)
        qApp->removeEventFilter(this);
}

// --- the composer ---

bool PetComposer::is_open() const {
    // isHidden() looks at each widget's own state, so the composer still counts as open while the
    // pet's window is hidden.
    return !m_quick_input->isHidden() || !m_guest_tools->isHidden();
}

bool PetComposer::composing() const {
    return !m_quick_input->isHidden() && !m_quick_input->text().trimmed().isEmpty();
}

// The composer's own show and hide events re-run the pet's layout only while the pet is on
// screen; reporting the change here as well keeps the figure in place for a pet that is hidden.
void PetComposer::set_input_visible(bool visible) {
    // Without a change nothing is emitted, so repeated calls cause no extra layout work.
    if (visible == !m_quick_input->isHidden())
        return;
    m_quick_input->setVisible(visible);
    emit input_shown_changed();
    emit draft_changed();
}

void PetComposer::hide_input() {
    // Gives up the focus while the input is still shown, before hiding it.
    if (m_quick_input->hasFocus())
        m_quick_input->clearFocus();
    set_input_visible(false);
}

// Guests get the strip, other accounts the input. If the input is already open it just takes the
// focus again, and opening() is not repeated.
void PetComposer::open() {
    if (m_profile.account_state() == AccountState::guest) {
        emit opening();
        m_guest_tools->show();
        m_guest_tools->raise();
        return;
    }
    if (!m_quick_input->isHidden()) {
        m_quick_input->setFocus();
        return;
    }
    // Sent before anything is shown, so listeners can make room first.
    emit opening();
    hide_interaction_palette();
    set_input_visible(true);
    m_quick_input->raise();
    m_quick_input->setFocus();
}

// Puts away the composer and every panel opened beside it; a solo draft waiting for pairing stays.
void PetComposer::put_away() {
    m_quick_input->clear_pending_picture();
    m_guest_tools->hide();
    hide_input();
    hide_interaction_palette();
    if (m_profile.paired() && !m_solo_draft_pending)
        m_quick_input->clear();
}

void PetComposer::close() {
    put_away();
    emit finished();
}

void PetComposer::submit() {
    const QString content = m_quick_input->text().trimmed();
    if (m_profile.paired() && !m_quick_input->pending_picture().isNull()) {
        send_pending_picture(content);
        return;
    }
    if (content.isEmpty())
        return;
    if (!m_profile.paired()) {
        show_pairing_hint(pet_texts::HINT_MESSAGE);
        return;
    }
    hide_interaction_palette();
    emit quick_send_requested(content);
    m_quick_input->clear();
    m_solo_draft_pending = false;
    m_quick_input->setFocus();
    emit finished();
}

void PetComposer::activate_send_button() {
    if (m_profile.paired())
        submit();
    else
        emit pairing_requested();
}

// A pasted picture is not sent at once: the user sees it first, and sends or cancels it.
void PetComposer::paste_image(const QPixmap &pixmap) {
    if (!m_profile.paired()) {
        show_pairing_hint(pet_texts::HINT_PASTED_PICTURE);
        return;
    }
    m_quick_input->set_pending_picture(pixmap);
    m_quick_input->setFocus();
}

// The words typed beside the picture go first, then the picture, and the composer makes way for
// the send's outcome.
void PetComposer::send_pending_picture(const QString &text) {
    const QPixmap picture = m_quick_input->pending_picture();
    m_quick_input->clear_pending_picture();
    if (!text.isEmpty()) {
        emit quick_send_requested(text);
        m_quick_input->clear();
        m_solo_draft_pending = false;
    }
    hide_input();
    hide_interaction_palette();
    emit image_paste_requested(picture);
    emit finished();
}

// Expects the profile to hold the new state already, which is why the old one is passed in.
void PetComposer::follow_account_state(AccountState previous) {
    const AccountState next = m_profile.account_state();
    // Only the step into bound marks the draft, and only if it holds more than white space. A
    // repeated call with bound as the previous state leaves the mark as it is.
    if (next == AccountState::bound && previous != AccountState::bound &&
        !m_quick_input->text().trimmed().isEmpty())
        m_solo_draft_pending = true;
    m_guest_tools->hide();
    if (next == AccountState::guest)
        hide_input();
    m_quick_input->set_delivery_enabled(next == AccountState::bound);
}

void PetComposer::reset_session() {
    m_quick_input->clear_pending_picture();
    m_guest_tools->hide();
    hide_input();
    hide_interaction_palette();
    m_quick_input->clear();
    m_solo_draft_pending = false;
}

void PetComposer::show_pairing_hint(const QString &message) {
    // After a hint at 0 ms, one at 1500 ms is dropped and one at 2000 ms is shown. A dropped hint
    // does not restart the clock.
    if (m_last_hint.isValid() && m_last_hint.elapsed() < HINT_INTERVAL_MS)
        return;
    m_last_hint.start();
    // The tooltip needs an anchor that is on show, so the window stands in while the input is
    // hidden.
    QWidget *anchor = m_quick_input->isHidden() ? &m_window : static_cast<QWidget *>(m_quick_input);
    QToolTip::showText(anchor->mapToGlobal(QPoint(8, 0)), message, anchor, anchor->rect(),
                       pet_texts::HINT_DURATION_MS);
}

bool PetComposer::eventFilter(QObject *watched, QEvent *event) {
    // Hiding the pet takes the keyboard from it, whatever the platform says about the focus.
    if (watched == &m_window && event->type() == QEvent::Hide)
        m_focus_check->start();
    if (event->type() != QEvent::MouseButtonPress || m_guest_tools->isHidden())
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() == &m_window || QApplication::activePopupWidget())
        return false;
    m_guest_tools->hide();
    return false;
}

void PetComposer::add_own_window(const QWidget *window) {
    m_own_windows.append(window);
}

void PetComposer::set_keyboard_check(std::function<bool()> pet_has_keyboard) {
    m_pet_has_keyboard = std::move(pet_has_keyboard);
}

bool PetComposer::owns_window(const QWindow *window) const {
    if (!window)
        return false;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != window)
            continue;
        for (const QWidget *ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
            if (ancestor == &m_window || m_own_windows.contains(ancestor))
                return true;
        }
    }
    return false;
}

void PetComposer::follow_focus_window() {
    if (m_quick_input->isHidden() || !m_quick_input->text().trimmed().isEmpty() ||
        !m_quick_input->pending_picture().isNull())
        return;
    // An open menu holds the keyboard for the moment it is open; the pet's own menus do.
    QWindow *focus = QGuiApplication::focusWindow();
    if (m_window.isVisible() && (QApplication::activePopupWidget() || owns_window(focus)))
        return;
    // The platform tells of the keyboard leaving late: the "no window" from the last time the
    // keyboard was handed back can come after a click that opened the composer again and took
    // the keyboard, and closing then would hand it away from under the user's typing.
    if (m_window.isVisible() && !focus && m_pet_has_keyboard && m_pet_has_keyboard())
        return;
    close();
}

// --- drags and drops ---

void PetComposer::begin_image_catch() {
    if (!m_profile.paired()) {
        show_pairing_hint(pet_texts::HINT_DRAGGED_PICTURE);
        return;
    }
    // Repeated calls during one drag emit catch_started() a single time.
    if (m_catching_image)
        return;
    m_catching_image = true;
    emit catch_started();
}

void PetComposer::cancel_image_catch() {
    // Without a catch under way there is nothing to undo, so catch_cancelled() stays paired with
    // an earlier catch_started().
    if (!m_catching_image)
        return;
    m_catching_image = false;
    emit catch_cancelled();
}

void PetComposer::commit_drop(const DropPayload &payload) {
    if (!m_profile.paired()) {
        show_pairing_hint();
        return;
    }
    // Reset before the signals, so a later cancel_image_catch() does not report a committed drop
    // as cancelled.
    m_catching_image = false;
    // Before the request: its answer may come back at once, and must find the drop in place.
    emit drop_committed();
    switch (payload.kind) {
    case DropPayload::Kind::LocalImage:
        emit image_drop_requested(payload.text);
        break;
    case DropPayload::Kind::File:
        emit file_drop_requested(payload.text);
        break;
    case DropPayload::Kind::RemoteImage:
        emit remote_image_drop_requested(payload.text);
        break;
    case DropPayload::Kind::Link:
        emit link_drop_requested(payload.text);
        break;
    case DropPayload::Kind::ImageData:
        if (!payload.pixmap.isNull())
            emit image_paste_requested(payload.pixmap);
        break;
    }
}

// --- reaction picker and interaction palette ---

void PetComposer::request_reaction_picker() {
    hide_interaction_palette();
    if (m_quick_input->hasFocus())
        m_quick_input->clearFocus();
    emit reaction_picker_requested();
}

void PetComposer::hide_interaction_palette() {
    if (m_interaction_menu->isVisible())
        m_interaction_menu->hide();
}

void PetComposer::toggle_interaction_palette() {
    if (m_interaction_menu->isVisible()) {
        m_interaction_menu->hide();
        return;
    }
    // popup() is given the menu's own position, so place_beside has to move it first.
    position_interaction_palette();
    m_interaction_menu->popup(m_interaction_menu->pos());
}

void PetComposer::position_interaction_palette() {
    // The palette is placed beside whichever widget this account state opens.
    const QWidget &source = m_profile.account_state() == AccountState::guest
                                ? static_cast<const QWidget &>(*m_guest_tools)
                                : static_cast<const QWidget &>(*m_quick_input);
    const QList<ScreenArea> areas = m_screens ? m_screens() : QList<ScreenArea>();
    const int index = choose_screen(m_window.frameGeometry(), areas);
    // A negative index means no screen was chosen; the fallback is then empty, and if no screen
    // holds the anchor either, the palette is placed without being kept inside an area.
    m_interaction_menu->place_beside(source, areas, index < 0 ? QRect() : areas[index].available);
}

void PetComposer::choose_interaction(const QString &action) {
    // Puts the composer and palette away before the request goes out, so whatever answers it finds
    // them closed.
    put_away();
    emit interaction_requested(action);
    emit finished();
}

} // namespace lintor
