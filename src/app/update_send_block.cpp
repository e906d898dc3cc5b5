#include "app/update_send_block.h"

#include "app/app_texts.h"
#include "pet/pet_window.h"

#include <QTimer>

namespace lintor {

UpdateSendBlock::UpdateSendBlock(PetWindow *pet, QObject *parent) : QObject(parent), m_pet(pet) {}

bool UpdateSendBlock::blocks_sending() {
    if (!paused())
        return false;
    m_pet->show_notice(UPDATE_BLOCKS_SENDING.text, UPDATE_BLOCKS_SENDING.duration_ms);
    if (!m_in_progress)
        QTimer::singleShot(0, this, &UpdateSendBlock::prompt_again_requested);
    return true;
}

void UpdateSendBlock::set_required(bool required) {
    change(m_required, required);
}

void UpdateSendBlock::set_in_progress(bool in_progress) {
    change(m_in_progress, in_progress);
}

void UpdateSendBlock::change(bool &flag, bool value) {
    const bool was_paused = paused();
    flag = value;
    if (paused() != was_paused)
        emit paused_changed(paused());
}

} // namespace lintor
