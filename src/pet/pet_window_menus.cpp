// PetWindow: the interaction palette, the reaction picker's placement and the context menu.

#include "pet/pet_window.h"

#include "common/vocabulary.h"
#include "pet/guest_tools.h"
#include "pet/interaction_menu.h"
#include "pet/quick_message_input.h"
#include "pet/reaction_picker_port.h"
#include "widgets/kezu_context_menu.h"
#include "widgets/kezu_icon.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace lintor {

namespace {

constexpr int PALETTE_GAP = 7;
constexpr int PICKER_GAP = 10;

#ifdef Q_OS_WIN
const QString SCREENSHOT_TEXT = QStringLiteral("截图（Alt+S）");
const QString HIDE_TEXT = QStringLiteral("隐藏桌宠（Alt+H）");
#else
const QString SCREENSHOT_TEXT = QStringLiteral("截图");
const QString HIDE_TEXT = QStringLiteral("隐藏桌宠");
#endif

QIcon update_dot_icon() {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5, 0x48, 0x4D));
    painter.drawEllipse(QRectF(2, 2, 10, 10));
    return QIcon(pixmap);
}

} // namespace

void PetWindow::set_feature_enabled(PetFeature feature, bool enabled) {
    if (enabled)
        m_features.insert(feature);
    else
        m_features.remove(feature);
    if (feature == PetFeature::ReactionPicker) {
        m_quick_input->set_reaction_button_visible(enabled);
        m_guest_tools->reaction_button()->setVisible(enabled);
    }
}

void PetWindow::set_update_available(bool available) {
    m_update_available = available;
}

// --- interaction palette ---

void PetWindow::hide_interaction_palette() {
    if (m_interaction_menu->isVisible())
        m_interaction_menu->hide();
}

void PetWindow::toggle_interaction_palette() {
    if (m_interaction_menu->isVisible()) {
        m_interaction_menu->hide();
        return;
    }
    hide_reaction_picker();
    position_interaction_palette();
    m_interaction_menu->popup(m_interaction_menu->pos());
}

void PetWindow::position_interaction_palette() {
    QWidget *source = m_account_state == STATE_GUEST ? static_cast<QWidget *>(m_guest_tools)
                                                     : static_cast<QWidget *>(m_quick_input);
    const QPoint anchor = source->mapToGlobal(QPoint(source->width() + PALETTE_GAP, source->height() / 2));
    m_interaction_menu->resize(m_interaction_menu->sizeHint());
    const QSize size = m_interaction_menu->size();
    int x = anchor.x();
    int y = anchor.y() - size.height() / 2;
    QRect area;
    const QList<ScreenArea> areas = screen_areas();
    for (const ScreenArea &screen : areas) {
        if (screen.geometry.contains(anchor)) {
            area = screen.available;
            break;
        }
    }
    if (area.isNull())
        area = current_available_area();
    if (!area.isNull()) {
        if (x + size.width() > area.right())
            x = source->mapToGlobal(QPoint(0, 0)).x() - PALETTE_GAP - size.width();
        x = std::min(std::max(x, area.left()), area.right() - size.width() + 1);
        y = std::min(std::max(y, area.top()), area.bottom() - size.height() + 1);
    }
    m_interaction_menu->move(x, y);
}

void PetWindow::choose_interaction(const QString &action) {
    put_input_away();
    emit interaction_requested(action);
    refresh_bubble();
}

// --- reaction picker ---

void PetWindow::attach_reaction_picker(ReactionPickerPort *picker) {
    m_reaction_picker = picker;
    if (!picker)
        return;
    picker->set_delivery_mode(m_account_state);
    picker->set_release_unread(m_release_unread);
}

bool PetWindow::reaction_picker_visible() const {
    return m_reaction_picker && m_reaction_picker->picker_widget() &&
           m_reaction_picker->picker_widget()->isVisible();
}

void PetWindow::hide_reaction_picker() {
    if (reaction_picker_visible())
        m_reaction_picker->picker_widget()->hide();
}

void PetWindow::toggle_reaction_picker() {
    if (!m_reaction_picker || !m_reaction_picker->picker_widget())
        return;
    if (reaction_picker_visible()) {
        hide_reaction_picker();
        return;
    }
    hide_interaction_palette();
    if (m_quick_input->hasFocus())
        m_quick_input->clearFocus();
    position_reaction_picker();
    QTimer::singleShot(0, m_reaction_picker->picker_widget(),
                       [picker = m_reaction_picker] { picker->focus_search(); });
}

void PetWindow::position_reaction_picker() {
    if (!m_reaction_picker || !m_reaction_picker->picker_widget())
        return;
    const QSize size = m_reaction_picker->picker_widget()->size();
    const QRect pet = frameGeometry();
    const int composer_top =
        m_quick_input->isHidden() ? pet.top() : m_quick_input->mapToGlobal(QPoint(0, 0)).y();
    QRect area;
    for (const ScreenArea &screen : screen_areas()) {
        if (screen.geometry.contains(pet.center())) {
            area = screen.available;
            break;
        }
    }
    if (area.isNull())
        area = current_available_area();
    QPoint target(pet.right() + 1 + PICKER_GAP, composer_top);
    if (!area.isNull()) {
        const int right_room = area.right() - pet.right();
        const int left_room = pet.left() - area.left();
        const int above_room = pet.top() - area.top();
        const int below_room = area.bottom() - pet.bottom();
        const int centred_x = pet.center().x() - size.width() / 2;
        if (right_room >= size.width() + PICKER_GAP)
            target = QPoint(pet.right() + 1 + PICKER_GAP, composer_top);
        else if (left_room >= size.width() + PICKER_GAP)
            target = QPoint(pet.left() - size.width() - PICKER_GAP, composer_top);
        else if (above_room >= size.height() + PICKER_GAP)
            target = QPoint(centred_x, pet.top() - size.height() - PICKER_GAP);
        else if (below_room >= size.height() + PICKER_GAP)
            target = QPoint(centred_x, pet.bottom() + 1 + PICKER_GAP);
        else if (right_room > left_room)
            target = QPoint(pet.right() + 1 + PICKER_GAP, composer_top);
        else
            target = QPoint(pet.left() - size.width() - PICKER_GAP, composer_top);
        target = clamp_into(QRect(target, size), area);
    }
    m_reaction_picker->popup(target);
}

void PetWindow::choose_manual_meme(const QString &meme_id) {
    m_guest_tools->hide();
    hide_quick_input();
    if (paired()) {
        if (!m_solo_draft_pending)
            m_quick_input->clear();
        stop_typing();
    } else {
        m_typing = false;
    }
    emit manual_meme_requested(meme_id);
    refresh_bubble();
}

void PetWindow::handle_picker_account_action() {
    hide_reaction_picker();
    if (m_account_state == STATE_GUEST)
        emit login_requested();
    else
        emit pairing_requested();
}

// --- context menu ---

std::unique_ptr<KezuContextMenu> PetWindow::build_context_menu() {
    auto menu = std::make_unique<KezuContextMenu>(this);
    KezuContextMenu *root = menu.get();
    const bool guest = m_account_state == STATE_GUEST;

    if (guest)
        root->addAction(kezu_icon(QStringLiteral("user-round")), QStringLiteral("登录Kezu"), this,
                        &PetWindow::open_chat);
    else if (!paired())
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
    auto *status_group = new QActionGroup(status_menu);
    status_group->setExclusive(true);
    const auto add_status = [&](const QString &code, const QString &label) {
        QAction *action = status_menu->addAction(label);
        action->setCheckable(true);
        action->setChecked(m_own_status_code == code);
        status_group->addAction(action);
        connect(action, &QAction::triggered, this, [this, code] { emit status_requested(code); });
    };
    for (const StatusOption &option : STATUS_OPTIONS())
        add_status(option.code, option.label);
    for (const auto &[code, label] : m_own_custom_statuses)
        add_status(code, label);
    status_menu->addSeparator();
    status_menu->addAction(QStringLiteral("清除状态"), this, [this] { emit status_requested(QString()); });
    if (feature_enabled(PetFeature::StateGifs))
        status_menu->addAction(QStringLiteral("自定义状态表情…"), this, &PetWindow::state_gifs_requested);

    if (feature_enabled(PetFeature::Screenshot))
        root->addAction(kezu_icon(FluentIcon::CLIPPING_TOOL), SCREENSHOT_TEXT, this,
                        &PetWindow::screenshot_requested);
    if (feature_enabled(PetFeature::Notebook))
        root->addAction(kit_icon(FluentIcon::QUICK_NOTE), QStringLiteral("小纸条"), this,
                        &PetWindow::notebook_requested);
    root->addSeparator();

    root->addAction(kezu_icon(FluentIcon::HIDE), HIDE_TEXT, this, &PetWindow::hide_requested);
    KezuContextMenu *settings = root->add_kezu_menu(FluentIcon::SETTING, QStringLiteral("桌宠设置"));
    KezuContextMenu *sizes = settings->add_kezu_menu(FluentIcon::FIT_PAGE, QStringLiteral("桌宠大小"));
    auto *size_group = new QActionGroup(sizes);
    size_group->setExclusive(true);
    for (const SizePreset &preset : SIZE_PRESETS()) {
        QAction *action = sizes->addAction(preset.label);
        action->setCheckable(true);
        action->setChecked(preset.name == m_size_preset);
        size_group->addAction(action);
        const QString name = preset.name;
        connect(action, &QAction::triggered, this, [this, name] { set_size_preset(name); });
    }
    settings->addSeparator();
    QAction *lock = settings->addAction(QStringLiteral("锁定位置"));
    lock->setCheckable(true);
    lock->setChecked(m_position_locked);
    connect(lock, &QAction::toggled, this, &PetWindow::set_position_locked);
    settings->addAction(QStringLiteral("恢复默认位置和大小"), this, &PetWindow::reset_position_and_size);

    const bool feedback = feature_enabled(PetFeature::Feedback);
    const bool updates = feature_enabled(PetFeature::UpdateCheck);
    if (feedback || updates || !guest)
        root->addSeparator();
    if (feedback)
        root->addAction(kezu_icon(FluentIcon::CHAT), QStringLiteral("给Kezu捎个话"), this,
                        &PetWindow::feedback_requested);
    if (updates)
        root->addAction(m_update_available ? update_dot_icon() : kezu_icon(FluentIcon::UPDATE),
                        QStringLiteral("检查更新"), this, &PetWindow::check_update_requested);
    if (!guest) {
        KezuContextMenu *account = root->add_kezu_menu(FluentIcon::PEOPLE, QStringLiteral("账号"));
        account->addAction(QStringLiteral("账号中心"), this, &PetWindow::account_requested);
        account->addSeparator();
        account->addAction(QStringLiteral("退出账号"), this, &PetWindow::logout_requested);
    }
    return menu;
}

void PetWindow::show_context_menu(const QPoint &global_position) {
    std::unique_ptr<KezuContextMenu> menu = build_context_menu();
    menu->exec(global_position);
}

} // namespace lintor
