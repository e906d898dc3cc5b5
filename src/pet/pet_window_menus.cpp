// PetWindow: the interaction palette and the context menu.

#include "pet/pet_window.h"

#include "common/vocabulary.h"
#include "pet/guest_tools.h"
#include "pet/interaction_menu.h"
#include "pet/quick_message_input.h"
#include "widgets/kezu_context_menu.h"
#include "widgets/kezu_icon.h"

#include <QActionGroup>

namespace lintor {

namespace {

#ifdef Q_OS_WIN
// The shortcut here is label text only; the menu entry built from it is given no key sequence.
const QString HIDE_TEXT = QStringLiteral("隐藏桌宠（Alt+H）");
#else
const QString HIDE_TEXT = QStringLiteral("隐藏桌宠");
#endif

} // namespace

// --- context menu ---

std::unique_ptr<KezuContextMenu> PetWindow::build_context_menu() {
    // The profile and placement are read once, while building, so a menu shows the state at that
    // moment. The caller owns the result, although the window is also its Qt parent.
    auto menu = std::make_unique<KezuContextMenu>(this);
    KezuContextMenu *root = menu.get();
    const bool guest = m_profile->account_state() == AccountState::guest;

    // The first entry depends on the account: guests are asked to log in, unpaired users to invite
    // a partner, and paired users get the chat. All three lead to open_chat.
    if (guest)
        root->addAction(kezu_icon(QStringLiteral("user-round")), QStringLiteral("登录Kezu"), this,
                        &PetWindow::open_chat);
    else if (!m_profile->paired())
        root->addAction(kezu_icon(QStringLiteral("heart")), QStringLiteral("邀请 TA 来Kezu"), this,
                        &PetWindow::open_chat);
    else
        root->addAction(kezu_icon(FluentIcon::CHAT), QStringLiteral("打开Kezu"), this, &PetWindow::open_chat);
    if (guest)
        root->addAction(kezu_icon(QStringLiteral("user-round")), QStringLiteral("注册Kezu账号"), this,
                        &PetWindow::register_requested);
    root->addSeparator();

    KezuContextMenu *status_menu =
        root->add_kezu_menu(FluentIcon::EMOJI_TAB_SYMBOLS, QStringLiteral("设置状态"));
    // Parented to the submenu, so the group is destroyed together with the actions it makes
    // exclusive.
    auto *status_group = new QActionGroup(status_menu);
    status_group->setExclusive(true);
    const auto add_status = [&](const QString &code, const QString &label) {
        QAction *action = status_menu->addAction(label);
        action->setCheckable(true);
        // With no status set, the comparison is false for each code and no entry is checked.
        action->setChecked(m_profile->own_status_code() == code);
        status_group->addAction(action);
        // The code is captured by value because the action fires long after this loop's reference
        // is gone. Choosing an entry only emits a request; the status itself is not changed here.
        connect(action, &QAction::triggered, this, [this, code] { emit status_requested(code); });
    };
    for (const StatusOption &option : STATUS_OPTIONS())
        add_status(option.code, option.label);
    for (const auto &[code, label] : m_profile->own_custom_statuses())
        add_status(code, label);
    status_menu->addSeparator();
    // Stays outside the exclusive group, so it carries no check mark.
    status_menu->addAction(QStringLiteral("清除状态"), this, [this] { emit status_requested(QString()); });
    root->addSeparator();

    root->addAction(kezu_icon(FluentIcon::HIDE), HIDE_TEXT, this, &PetWindow::hide_requested);
    KezuContextMenu *settings = root->add_kezu_menu(FluentIcon::SETTING, QStringLiteral("桌宠设置"));
    KezuContextMenu *sizes = settings->add_kezu_menu(FluentIcon::FIT_PAGE, QStringLiteral("桌宠大小"));
    auto *size_group = new QActionGroup(sizes);
    size_group->setExclusive(true);
    for (const SizePreset &preset : SIZE_PRESETS()) {
        QAction *action = sizes->addAction(preset.label);
        action->setCheckable(true);
        action->setChecked(preset.name == m_placement->size_preset());
        size_group->addAction(action);
        // Copied for the lambda, which runs after the loop variable has gone.
        const QString name = preset.name;
        connect(action, &QAction::triggered, this, [this, name] { m_placement->set_size_preset(name); });
    }
    settings->addSeparator();
    QAction *lock = settings->addAction(QStringLiteral("锁定位置"));
    lock->setCheckable(true);
    lock->setChecked(m_placement->position_locked());
    // Connected after setChecked, so showing the current lock state does not call
    // set_position_locked.
    connect(lock, &QAction::toggled, m_placement, &PetPlacement::set_position_locked);
    settings->addAction(QStringLiteral("恢复默认位置和大小"), m_placement,
                        &PetPlacement::reset_position_and_size);

    // Guests have no account to manage or leave, but they do get the status and pet settings
    // above.
    if (!guest) {
        root->addSeparator();
        KezuContextMenu *account = root->add_kezu_menu(FluentIcon::PEOPLE, QStringLiteral("账号"));
        account->addAction(QStringLiteral("账号中心"), this, &PetWindow::account_requested);
        account->addSeparator();
        account->addAction(QStringLiteral("退出账号"), this, &PetWindow::logout_requested);
    }
    return menu;
}

void PetWindow::show_context_menu(const QPoint &global_position) {
    // Built anew for each opening so the check marks are current. exec blocks until the menu
    // closes, and the pointer destroys it afterwards.
    std::unique_ptr<KezuContextMenu> menu = build_context_menu();
    menu->exec(global_position);
}

} // namespace lintor
