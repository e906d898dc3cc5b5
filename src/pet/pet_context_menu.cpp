/*
 * Assembles the pet's right-click menu from live state and passes each choice on as a signal.
 * exec() has build() make a new menu, runs it and drops it. build() reads the account, status,
 * size, lock and the optional state callbacks at that moment, so labels and check marks are never
 * updated in an open menu. Nothing here changes the profile or the placement: whoever receives the
 * signal does, and the next build shows the result.
 */
#include "pet/pet_context_menu.h"

#include "common/vocabulary.h"
#include "pet/pet_placement.h"
#include "pet/pet_profile.h"
#include "pet/pet_texts.h"
#include "widgets/kezu_context_menu.h"
#include "widgets/kezu_icon.h"

#include <QActionGroup>
#include <QPainter>
#include <QPixmap>

namespace lintor {
namespace {

// The red dot that stands for "a newer release is waiting" in place of the update icon.
QIcon update_dot_icon() {
    // The 10 px circle starts at 2, so it ends at 12 and leaves a 2 px clear margin on every side
    // of the 14 px square.
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5, 0x48, 0x4D));
    painter.drawEllipse(QRectF(2, 2, 10, 10));
    // The painter lets go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// The window is the parent and deletes this object; the profile and the placement are only
// referenced and read again at every build, so both must outlive it.
PetContextMenu::PetContextMenu(QWidget &window, const PetProfile &profile, const PetPlacement &placement)
    : QObject(&window), m_window(window), m_profile(profile), m_placement(placement) {}

std::unique_ptr<KezuContextMenu> PetContextMenu::build() {
    auto menu = std::make_unique<KezuContextMenu>(&m_window);
    KezuContextMenu *root = menu.get();
    const AccountState account = m_profile.account_state();
    const bool guest = account == AccountState::guest;

    // The three labels share one signal, so the receiver has to look at the account state itself
    // to tell a login from an invitation or an opened chat.
    if (guest)
        root->addAction(kezu_icon(QStringLiteral("user-round")), pet_texts::MENU_LOGIN, this,
                        &PetContextMenu::open_chat_requested);
    else if (account != AccountState::bound)
        root->addAction(kezu_icon(QStringLiteral("heart")), pet_texts::MENU_INVITE, this,
                        &PetContextMenu::open_chat_requested);
    else
        root->addAction(kezu_icon(FluentIcon::CHAT), pet_texts::MENU_OPEN, this,
                        &PetContextMenu::open_chat_requested);
    if (guest)
        root->addAction(kezu_icon(QStringLiteral("user-round")), pet_texts::MENU_REGISTER, this,
                        &PetContextMenu::register_requested);
    root->addAction(kezu_reaction_icon(), pet_texts::MENU_REACTIONS, this,
                    &PetContextMenu::reaction_picker_requested);
    // The composer's hand button is small and hidden until the composer opens; the interactions
    // are here as well, next to the reactions.
    KezuContextMenu *interactions =
        root->add_kezu_menu(QStringLiteral("heart"), pet_texts::MENU_INTERACTIONS);
    // Every state but bound, a guest's included, gets the solo text.
    const QString tooltip =
        account == AccountState::bound ? pet_texts::TILE_PAIRED_TOOLTIP : pet_texts::TILE_SOLO_TOOLTIP;
    for (const Interaction &interaction : INTERACTIONS()) {
        // Copied so that the lambda holds its own key when the choice comes, long after the loop
        // has ended.
        const QString key = interaction.key;
        QAction *action = interactions->addAction(interaction.menu_label, this,
                                                  [this, key] { emit interaction_requested(key); });
        action->setToolTip(tooltip);
    }
    root->addSeparator();

    KezuContextMenu *status_menu = root->add_kezu_menu(FluentIcon::EMOJI_TAB_SYMBOLS, pet_texts::MENU_STATUS);
    // One group spans the built-in and the custom statuses, so checking one unchecks the other. A
    // status code found in neither list leaves them all unchecked.
    auto *status_group = new QActionGroup(status_menu);
    status_group->setExclusive(true);
    const auto add_status = [&](const QString &code, const QString &label) {
        QAction *action = status_menu->addAction(label);
        action->setCheckable(true);
        action->setChecked(m_profile.own_status_code() == code);
        status_group->addAction(action);
        // triggered comes only from a user's choice, not from setChecked() above, so building the
        // menu requests no status. Choosing the status already checked still sends its code again.
        connect(action, &QAction::triggered, this, [this, code] { emit status_requested(code); });
    };
    for (const StatusOption &option : STATUS_OPTIONS())
        add_status(option.code, option.label);
    for (const auto &[code, label] : m_profile.own_custom_statuses())
        add_status(code, label);
    status_menu->addSeparator();
    // Stays outside the group, as it is a command and not a status that could hold the check mark.
    status_menu->addAction(pet_texts::MENU_CLEAR_STATUS, this, [this] { emit status_requested(QString()); });
    status_menu->addAction(pet_texts::MENU_STATE_ANIMATIONS, this,
                           &PetContextMenu::state_animations_requested);
    root->addAction(kezu_icon(FluentIcon::CLIPPING_TOOL), pet_texts::MENU_SCREENSHOT, this,
                    &PetContextMenu::screenshot_requested);
    root->addAction(kit_icon(FluentIcon::QUICK_NOTE), pet_texts::MENU_NOTEBOOK, this,
                    &PetContextMenu::notebook_requested);
    root->addSeparator();

    root->addAction(kezu_icon(FluentIcon::HIDE), pet_texts::MENU_HIDE, this, &PetContextMenu::hide_requested);
    KezuContextMenu *settings = root->add_kezu_menu(FluentIcon::SETTING, pet_texts::MENU_SETTINGS);
    KezuContextMenu *sizes = settings->add_kezu_menu(FluentIcon::FIT_PAGE, pet_texts::MENU_SIZE);
    auto *size_group = new QActionGroup(sizes);
    size_group->setExclusive(true);
    for (const SizePreset &preset : SIZE_PRESETS()) {
        QAction *action = sizes->addAction(preset.label);
        action->setToolTip(QStringLiteral("%1 × %2").arg(preset.size.width()).arg(preset.size.height()));
        action->setCheckable(true);
        // Matched by name, not by measurements: a placement whose preset name is not in the list
        // checks no entry.
        action->setChecked(preset.name == m_placement.size_preset());
        size_group->addAction(action);
        const QString name = preset.name;
        connect(action, &QAction::triggered, this, [this, name] { emit size_preset_chosen(name); });
    }
    settings->addSeparator();
    QAction *lock = settings->addAction(pet_texts::MENU_LOCK);
    lock->setCheckable(true);
    // Set before connecting, because toggled also fires on setChecked(): the other way round,
    // merely opening the menu of a locked pet would emit position_lock_toggled(true).
    lock->setChecked(m_placement.position_locked());
    connect(lock, &QAction::toggled, this, &PetContextMenu::position_lock_toggled);
    settings->addAction(pet_texts::MENU_RESET, this, &PetContextMenu::reset_position_requested);
    if (!guest) {
        QAction *automatic = settings->addAction(pet_texts::MENU_AUTO_REACTIONS);
        automatic->setCheckable(true);
        // With no callback set the switch shows as off; the first test also keeps an empty
        // std::function from being called, which would throw.
        automatic->setChecked(m_language_driven && m_language_driven());
        connect(automatic, &QAction::toggled, this, &PetContextMenu::language_driven_toggled);
    }
    // A choice about the whole program rather than the pet's looks: set apart at the end.
    if (const std::optional<bool> autostart_on = m_autostart ? m_autostart() : std::nullopt) {
        // Reached when the callback gave an answer, even false, which shows the entry unchecked.
        // Without an answer the separator is left out too, so no stray line ends the submenu.
        settings->addSeparator();
        QAction *autostart = settings->addAction(pet_texts::MENU_AUTOSTART);
        autostart->setCheckable(true);
        autostart->setChecked(*autostart_on);
        connect(autostart, &QAction::toggled, this, &PetContextMenu::autostart_toggled);
    }

    root->addSeparator();
    root->addAction(kezu_icon(FluentIcon::CHAT), pet_texts::MENU_FEEDBACK, this,
                    &PetContextMenu::feedback_requested);
    root->addAction(m_update_available ? update_dot_icon() : kezu_icon(FluentIcon::UPDATE),
                    pet_texts::MENU_CHECK_UPDATE, this, &PetContextMenu::check_update_requested);
    // Both paired and unpaired accounts get this submenu; a guest has nothing to log out of.
    if (!guest) {
        KezuContextMenu *account_menu = root->add_kezu_menu(FluentIcon::PEOPLE, pet_texts::MENU_ACCOUNT);
        account_menu->addAction(pet_texts::MENU_ACCOUNT_CENTRE, this, &PetContextMenu::account_requested);
        account_menu->addSeparator();
        account_menu->addAction(pet_texts::MENU_LOGOUT, this, &PetContextMenu::logout_requested);
    }
    return menu;
}

void PetContextMenu::exec(const QPoint &global_position) {
    // Held here until the modal run returns, then deleted. The result of exec() is not needed,
    // since the connections made in build() already report the choice.
    std::unique_ptr<KezuContextMenu> menu = build();
    menu->exec(global_position);
}

} // namespace lintor
