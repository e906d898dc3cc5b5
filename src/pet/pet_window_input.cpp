// PetWindow: the quick message input, the guest tools, pasting and dropping onto the pet.

#include "pet/pet_window.h"

#include "pet/guest_tools.h"
#include "pet/image_preview.h"
#include "pet/pet_texts.h"
#include "pet/quick_message_input.h"

#include <QLabel>
#include <QTimer>
#include <QToolTip>

namespace lintor {

namespace {

constexpr qint64 HINT_INTERVAL_MS = 2000;
constexpr int HINT_DURATION_MS = 3500;

} // namespace

std::optional<DropPayload> PetWindow::dragged_payload(const QMimeData *mime_data) {
    return lintor::dragged_payload(mime_data);
}

void PetWindow::hide_quick_input() {
    if (m_quick_input->hasFocus())
        m_quick_input->clearFocus();
    set_quick_input_visible(false);
}

// The composer's own show and hide events re-run the layout only while the pet is on screen;
// doing it here as well keeps the figure in place for a pet that is hidden at the moment.
void PetWindow::set_quick_input_visible(bool visible) {
    if (visible == !m_quick_input->isHidden())
        return;
    m_quick_input->setVisible(visible);
    apply_scaled_layout();
    apply_typing_rule();
}

void PetWindow::open_quick_input() {
    const bool showing_picture = m_expression == QLatin1String("picture_receive") || m_picture_card->shown();
    if (m_profile->account_state() == AccountState::guest) {
        if (showing_picture)
            return;
        m_bubble->hide();
        m_guest_tools->show();
        m_guest_tools->raise();
        return;
    }
    if (!m_quick_input->isHidden()) {
        m_quick_input->setFocus();
        return;
    }
    if (showing_picture)
        return;
    m_bubble->hide();
    hide_interaction_palette();
    set_quick_input_visible(true);
    m_quick_input->raise();
    m_quick_input->setFocus();
}

// Puts away the composer and every panel opened beside it; a solo draft waiting for pairing stays.
void PetWindow::put_input_away() {
    m_guest_tools->hide();
    hide_quick_input();
    hide_interaction_palette();
    if (m_profile->paired() && !m_solo_draft_pending)
        m_quick_input->clear();
}

void PetWindow::close_quick_input() {
    put_input_away();
    refresh_bubble();
}

void PetWindow::submit_quick_message() {
    const QString content = m_quick_input->text().trimmed();
    if (content.isEmpty())
        return;
    if (!m_profile->paired()) {
        show_pairing_hint(QStringLiteral("邀请 TA 后，就能把这句话送过去啦"));
        return;
    }
    hide_interaction_palette();
    emit quick_send_requested(content);
    m_quick_input->clear();
    m_solo_draft_pending = false;
    m_quick_input->setFocus();
    refresh_bubble();
}

void PetWindow::activate_quick_action() {
    if (m_profile->paired())
        submit_quick_message();
    else
        emit pairing_requested();
}

void PetWindow::paste_quick_image(const QPixmap &pixmap) {
    if (!m_profile->paired()) {
        show_pairing_hint(QStringLiteral("图片还在剪贴板里，邀请 TA 后就能发送啦"));
        return;
    }
    hide_quick_input();
    hide_interaction_palette();
    if (!m_solo_draft_pending)
        m_quick_input->clear();
    emit image_paste_requested(pixmap);
    refresh_bubble();
}

void PetWindow::show_pairing_hint(const QString &message) {
    if (m_last_hint.isValid() && m_last_hint.elapsed() < HINT_INTERVAL_MS)
        return;
    m_last_hint.start();
    show_hint_tooltip(message);
}

void PetWindow::show_hint_tooltip(const QString &message) {
    QWidget *anchor = m_quick_input->isHidden() ? static_cast<QWidget *>(this) : m_quick_input;
    QToolTip::showText(anchor->mapToGlobal(QPoint(8, 0)), message, anchor, anchor->rect(), HINT_DURATION_MS);
}

void PetWindow::begin_image_catch() {
    if (!m_profile->paired()) {
        show_pairing_hint(QStringLiteral("邀请 TA 后，就能把图片递过去啦"));
        return;
    }
    if (m_catching_image)
        return;
    m_catching_image = true;
    m_typing = false;
    hide_quick_input();
    m_picture_card->hide();
    m_placement->set_image_preview_expanded(false);
    enter_picture_pose(m_profile->partner_skin(), CATCH_LIMIT_MS);
    m_bubble->show_temporary_notice(pet_texts::CATCH);
}

void PetWindow::cancel_image_catch() {
    if (!m_catching_image)
        return;
    m_catching_image = false;
    m_picture_wait_timer->stop();
    m_bubble->clear_notice();
    restore_base_state();
    refresh_bubble();
}

void PetWindow::commit_drop(const DropPayload &payload) {
    if (!m_profile->paired()) {
        show_pairing_hint();
        return;
    }
    m_catching_image = false;
    // Stays until the controller reports the outcome, or the fallback limit gives up on it.
    m_picture_wait_timer->start(PICTURE_WAIT_LIMIT_MS);
    m_bubble->hold_notice(pet_texts::DROP_TEXT);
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

// The fallback for a transfer or a drag that never reported back: the pose, the catch and the
// notices that belong to them go, and the pet answers clicks again.
void PetWindow::end_picture_wait() {
    m_picture_wait_timer->stop();
    m_catching_image = false;
    m_bubble->withdraw_notice(pet_texts::CATCH.text);
    m_bubble->withdraw_notice(pet_texts::DROP_TEXT);
    if (m_expression == QLatin1String("picture_receive") && !m_picture_card->shown())
        restore_base_state();
    refresh_bubble();
}

void PetWindow::finish_image_send(bool succeeded, const QString &message) {
    m_catching_image = false;
    m_picture_wait_timer->stop();
    // Only the pose an attempt left behind ends; a paste from the composer never entered it, and
    // what the pet showed before stays.
    if (m_expression == QLatin1String("picture_receive") && !m_picture_card->shown())
        restore_base_state();
    m_bubble->show_temporary_notice(message,
                                    succeeded ? pet_texts::SEND_SUCCEEDED_MS : pet_texts::SEND_FAILED_MS);
}

} // namespace lintor
