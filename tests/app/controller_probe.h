#pragma once

#include "app/account_switch_prompt.h"
#include "app/application_controller.h"
#include "app/attachment_transfers.h"
#include "app/desktop.h"
#include "app/file_messages.h"
#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_pump.h"
#include "app/partner_reactions.h"
#include "app/picture_messages.h"
#include "app/reaction_chat_history.h"
#include "app/reaction_picker_provider.h"
#include "app/reaction_sender.h"
#include "app/reaction_updates.h"
#include "app/screenshot_flow.h"
#include "app/session.h"
#include "app/state_animation_settings.h"
#include "app/update_flow.h"
#include "app/update_send_block.h"
#include "pet/pet_window.h"
#include "screenshot/global_hotkeys.h"
#include "store/local_store.h"
#include "windows/chat_page.h"

#include <memory>

namespace lintor::test {

// The parts of a running ApplicationController, for the program's tests and benchmarks, which
// drive a whole copy of the program and then look inside it. The controller hands out none of
// its parts to the program; this probe is its friend and reads them, so what the program may
// call stays in the controller's header and what only tests reach stays here.
//
//     QTRY_VERIFY(test::ControllerProbe(client.controller).session()->signed_in());
class ControllerProbe {
public:
    explicit ControllerProbe(const ApplicationController &controller) : m_controller(controller) {}
    explicit ControllerProbe(const ApplicationController *controller) : m_controller(*controller) {}
    explicit ControllerProbe(const std::unique_ptr<ApplicationController> &controller)
        : m_controller(*controller) {}

    Session *session() const { return m_controller.m_session.get(); }
    MessagePump *messages() const { return m_controller.m_messages.get(); }
    Desktop *desktop() const { return m_controller.m_desktop.get(); }
    Lifecycle *lifecycle() const { return m_controller.m_lifecycle.get(); }
    PictureMessages *pictures() const { return m_controller.m_pictures.get(); }
    FileMessages *files() const { return m_controller.m_files.get(); }
    AttachmentTransfers *transfers() const { return m_controller.m_transfers.get(); }
    ReactionUpdates *reaction_updates() const { return m_controller.m_reaction_updates.get(); }
    ReactionPickerProvider *reaction_provider() const { return m_controller.m_reaction_provider.get(); }
    ReactionSender *reaction_sender() const { return m_controller.m_reaction_sender.get(); }
    ReactionChatHistory *reaction_history() const { return m_controller.m_reaction_history.get(); }
    PartnerReactions *partner_reactions() const { return m_controller.m_partner_reactions.get(); }
    PetWindow *pet() const { return m_controller.m_pet.get(); }
    MainWindow *window() const { return m_controller.m_desktop->window(); }
    // The open conversation's page; null while none is open.
    ChatPage *chat_page() const { return m_controller.m_desktop->chat_page(); }
    LocalStore *store() const { return m_controller.m_store.get(); }
    ScreenshotFlow *screenshots() const { return m_controller.m_screenshots.get(); }
    GlobalHotkeys *hotkeys() const { return m_controller.m_hotkeys.get(); }
    AccountSwitchPrompt *account_switch_prompt() const { return m_controller.m_switch_prompt.get(); }
    StateAnimationSettings *state_animations() const { return m_controller.m_state_animations.get(); }
    UpdateFlow *updates() const { return m_controller.m_updates.get(); }
    UpdateSendBlock *send_block() const { return m_controller.m_send_block.get(); }

private:
    const ApplicationController &m_controller;
};

} // namespace lintor::test
