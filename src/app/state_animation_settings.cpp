#include "app/state_animation_settings.h"

#include "app/account.h"
#include "app/session.h"
#include "app/settings.h"
#include "pet/pet_window.h"
#include "status/state_animation_dialog.h"

#include <QApplication>

namespace lintor {
namespace {

const QString TRY_AGAIN_LATER = QStringLiteral("请稍后再试");
constexpr int TRY_AGAIN_LATER_MS = 2000;

} // namespace

StateAnimationSettings::StateAnimationSettings(const ApiClient &api, ReactionMatcher &matcher,
                                               Session &session, Settings &settings, PetWindow *pet,
                                               QObject *parent)
    : QObject(parent), m_api(api), m_matcher(matcher), m_session(session), m_settings(settings), m_pet(pet) {}

StateAnimationSettings::~StateAnimationSettings() = default;

QString StateAnimationSettings::current_token() const {
    return m_session.token().value_or(QString());
}

void StateAnimationSettings::open() {
    if (m_dialog && (m_dialog->token() != current_token() || !m_dialog->active())) {
        if (m_dialog->running_request()) {
            m_pet->show_notice(TRY_AGAIN_LATER, TRY_AGAIN_LATER_MS);
            return;
        }
        m_dialog.reset();
    }
    if (m_dialog) {
        m_dialog->reload();
    } else {
        const std::optional<Account> &account = m_session.account();
        const bool signed_in = account && m_session.token();
        std::optional<GuestStateAnimations> guest;
        if (!signed_in)
            guest = GuestStateAnimations{m_pet->own_skin(), m_settings.guest_state_animations()};
        m_dialog = std::make_unique<StateAnimationDialog>(m_api, current_token(), m_matcher, guest);
        const QString status = signed_in ? account->own.status : m_settings.guest_status();
        m_dialog->set_preferred_state(status.isEmpty() ? QStringLiteral("idle")
                                                       : QStringLiteral("status_") + status);
        m_dialog->setWindowIcon(QApplication::windowIcon());
        StateAnimationDialog *dialog = m_dialog.get();
        connect(dialog, &StateAnimationDialog::configuration_changed, this,
                [this, dialog](const StateAnimationConfiguration &configuration) {
                    apply(dialog, configuration);
                });
        connect(dialog, &StateAnimationDialog::login_requested, this,
                &StateAnimationSettings::login_requested);
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void StateAnimationSettings::follow_own_change() {
    const std::optional<Account> &account = m_session.account();
    if (!m_dialog || !m_dialog->active() || !m_dialog->isVisible() || !account ||
        m_dialog->token() != current_token())
        return;
    // Every save of this dialog comes back from the server as such a change; it shows already.
    const std::optional<StateAnimationConfiguration> &shown = m_dialog->configuration();
    if (shown && shown->overrides == account->own.state_animations &&
        shown->custom_statuses == account->own.custom_statuses)
        return;
    m_dialog->reload();
}

void StateAnimationSettings::invalidate() {
    if (m_dialog)
        m_dialog->invalidate();
}

QList<QThread *> StateAnimationSettings::stop() {
    invalidate();
    QList<QThread *> running;
    if (m_dialog && m_dialog->running_request())
        running << m_dialog->running_request();
    return running;
}

void StateAnimationSettings::apply(StateAnimationDialog *dialog,
                                   const StateAnimationConfiguration &configuration) {
    if (dialog != m_dialog.get() || !dialog->active())
        return;
    std::optional<Account> &account = m_session.account();
    if (dialog->guest()) {
        if (m_session.token())
            return;
        m_settings.set_guest_state_animations(configuration.overrides);
        m_pet->use_state_animations(configuration.overrides, {});
        return;
    }
    if (!account || dialog->token() != current_token())
        return;
    account->own.state_animations = configuration.overrides;
    account->own.custom_statuses = configuration.custom_statuses;
    if (configuration.active_status)
        account->own.status = *configuration.active_status;
    m_session.apply_account_statuses();
}

} // namespace lintor
