/*
 * Builds the avatar dialog and turns a click in it into one signal followed by accept(). The
 * constructor lays out a header, two tabs and the reset button. One tab is a grid of packaged
 * pictures, each filled in by its own loader; the other embeds the reaction picker around the
 * search function it is given. Both tabs end in choose(), while the reset button emits its own
 * signal. The factory wraps all this for the chat page and connects the page's hooks before it
 * returns the dialog.
 */
#include "windows/avatar_picker_dialog.h"

#include "common/avatar_presets.h"
#include "common/client_config.h"
#include "common/protocol.h"
#include "pet/reaction_picker_menu.h"
#include "pet/reaction_search_input.h"
#include "widgets/picture_loader.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lintor {
namespace {

// Logical pixels. The 92 by 100 button leaves 28 px of height beyond the icon for the label,
// padding and border.
constexpr int ICON_EDGE = 72;
// Decoded at twice the icon's edge, sharp on a high-DPI screen.
constexpr int DECODED_EDGE = 2 * ICON_EDGE;

// The selectors depend on object names and on the systemAvatar property set in the code below;
// renaming one there drops its style without any error.
const char *const STYLE_SHEET = R"(
#avatarPickerDialog { background: #FFFDFC; }
#avatarPickerDialog QLabel { color: #514543; font-size: 13px; }
#avatarPickerDialog QLabel#avatarRole { color: #947872; font-size: 12px; }
#avatarPickerDialog QTabWidget::pane { border: none; background: transparent; }
#avatarPickerDialog QTabBar::tab { background: #FFF7F4; color: #806A66; padding: 9px 24px;
    border: none; border-bottom: 2px solid transparent; }
#avatarPickerDialog QTabBar::tab:selected { color: #C8433B; border-bottom: 2px solid #F05047; }
#avatarPickerDialog QToolButton[systemAvatar="true"] { background: #FFF7F4; color: #806A66;
    border: 1px solid #EED8D4; border-radius: 8px; padding: 5px; font-size: 12px; }
#avatarPickerDialog QToolButton[systemAvatar="true"]:hover { background: #FFE8E2; border-color: #F05047; }
)";

// Our own packaged file, read in the format its name gives.
QImage preset_picture(const QString &path) {
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    // If the content decided, the reader would ignore the format passed to it above.
    reader.setDecideFormatFromContent(false);
    // The size is asked before decoding so that a large picture can be scaled as it is read: 512 x
    // 256 becomes 144 x 72. Smaller pictures, and those whose size is not known beforehand, are
    // read as they are.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > DECODED_EDGE || size.height() > DECODED_EDGE))
        reader.setScaledSize(size.scaled(DECODED_EDGE, DECODED_EDGE, Qt::KeepAspectRatio));
    return reader.read();
}

// Wraps a tab's content in a page that keeps it at the top centre, 10 px below the tab bar. The
// layout makes the content a child of the page, and addTab() then takes the page, so neither needs
// a parent when it is created.
QWidget *below_tab_bar(QWidget *content) {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    return page;
}

} // namespace

AvatarPickerDialog::AvatarPickerDialog(Skin role, AvatarSearchProvider search, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("avatarPickerDialog"));
    setWindowTitle(QStringLiteral("选择头像"));
    setFixedSize(364, 398);
    setStyleSheet(QString::fromUtf8(STYLE_SHEET));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("选个喜欢的头像"), this));
    header->addStretch(1);
    auto *badge = new QLabel(QStringLiteral("我的角色 · ") +
                                 (role == Skin::brown ? QStringLiteral("布布") : QStringLiteral("一二")),
                             this);
    badge->setObjectName(QStringLiteral("avatarRole"));
    header->addWidget(badge);
    layout->addLayout(header);

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(below_tab_bar(build_presets(role)), QStringLiteral("系统头像"));
    m_tabs->addTab(below_tab_bar(build_reactions(std::move(search))), QStringLiteral("自定义头像"));
    layout->addWidget(m_tabs, 1);

    m_reset = new QPushButton(QStringLiteral("恢复角色默认头像"), this);
    m_reset->setObjectName(QStringLiteral("avatarResetButton"));
    m_reset->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default, so Enter in the search field could otherwise
    // press this one and reset the avatar.
    m_reset->setAutoDefault(false);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        emit reset_requested();
        accept();
    });
    layout->addWidget(m_reset);
}

// Fills a grid three columns wide, so preset 4 (counted from 0) lands in row 1, column 1. Three 92
// px buttons and two 8 px gaps take 292 px of the 324 px between the dialog's margins.
QWidget *AvatarPickerDialog::build_presets(Skin role) {
    auto *grid_host = new QWidget;
    auto *grid = new QGridLayout(grid_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const QList<AvatarPreset> presets = AvatarPresets::for_role(role);
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const AvatarPreset &preset = presets[i];
        auto *button = new QToolButton(grid_host);
        button->setObjectName(QStringLiteral("systemAvatar_") + preset.id);
        button->setProperty("systemAvatar", true);
        button->setText(preset.label);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(ICON_EDGE, ICON_EDGE));
        button->setFixedSize(92, 100);
        button->setCursor(Qt::PointingHandCursor);
        // The id is captured by value because `preset` refers into a list that ends with this
        // function.
        connect(button, &QToolButton::clicked, this, [this, id = preset.id] { choose(id); });
        grid->addWidget(button, int(i / 3), int(i % 3));
        m_preset_buttons.append(button);

        auto *loader = new PictureLoader(this);
        // With the button as context, the connection ends when the button does, and the pixmap is
        // made in the button's thread, as QPixmap requires. It is connected before the load starts
        // so that no result is missed.
        connect(loader, &PictureLoader::loaded, button, [button](const QString &, const QImage &picture) {
            button->setIcon(QPixmap::fromImage(picture));
        });
        // The path is worked out here and captured by value, so the decoding job touches neither
        // the dialog nor the preset list.
        loader->load_with(preset.id, [path = asset_path(QStringLiteral("avatars/") + preset.file_name)] {
            return preset_picture(path);
        });
        m_preset_loaders.append(loader);
    }
    return grid_host;
}

// Embeds the reaction picker and adapts its request to the search function's separate query and
// page arguments. The picker is created without a parent; below_tab_bar() gives it one.
QWidget *AvatarPickerDialog::build_reactions(AvatarSearchProvider search) {
    m_picker = new ReactionPickerMenu(
        [search = std::move(search)](const ReactionRequest &request,
                                     const ReactionPageLoader::Progress &progress, std::stop_token stop) {
            // Calling an empty std::function throws, so a dialog made without a search shows an
            // empty page instead.
            if (!search)
                return ReactionPage{};
            return search(request.query, request.page, progress, std::move(stop));
        },
        nullptr, true, false);
    m_picker->search_input()->setPlaceholderText(QStringLiteral("搜索可爱、开心、发呆…"));
    // The prefix lets the receiver tell a reaction from a preset id, since both leave through the
    // same signal.
    connect(m_picker, &ReactionPickerMenu::selected, this,
            [this](const QString &reaction_id) { choose(REACTION_CHOICE_PREFIX + reaction_id); });
    return m_picker;
}

// Common end of both tabs. The signal goes out before accept(), so directly connected slots have
// the choice before the dialog reports that it has finished.
void AvatarPickerDialog::choose(const QString &choice) {
    emit selected(choice);
    accept();
}

bool AvatarPickerDialog::presets_loading() const {
    return std::any_of(m_preset_loaders.cbegin(), m_preset_loaders.cend(),
                       [](const PictureLoader *loader) { return loader->loading(); });
}

AvatarPickerFactory AvatarPickerDialog::factory() {
    return [](const QString &role, const AvatarSearchProvider &search, QWidget *parent,
              const AvatarPickerHooks &hooks) -> QDialog * {
        auto *dialog = new AvatarPickerDialog(skin_from_text(role).value_or(Skin::brown), search, parent);
        // A hook left empty is not connected. The dialog is the context object, so the connections
        // end with it.
        if (hooks.selected)
            connect(dialog, &AvatarPickerDialog::selected, dialog, hooks.selected);
        if (hooks.reset_requested)
            connect(dialog, &AvatarPickerDialog::reset_requested, dialog, hooks.reset_requested);
        return dialog;
    };
}

} // namespace lintor
