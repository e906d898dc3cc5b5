/*
 * Lays out the pair mark, a separator and the buttons in one row and reports clicks as signals.
 * add_button gives every button its common setup and appends it, so the order of calls in the
 * constructor is the order on screen. Drawing tools pass through select_tool, which updates their
 * checked state before it emits; the other clicks are forwarded directly. The bar changes nothing
 * but its own buttons and leaves the actions to whoever is connected.
 */
#include "screenshot/screenshot_toolbar.h"

#include "screenshot/screenshot_pair_mark.h"
#include "screenshot/screenshot_texts.h"
#include "widgets/kezu_icon.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace lintor {

namespace {

const char *const STYLE = R"(
#screenshotToolbar { background: #FFFFFF; border: 1px solid #EED8D4; border-radius: 8px; }
#screenshotToolbar QToolButton { background: transparent; border: none; border-radius: 6px; }
#screenshotToolbar QToolButton:hover { background: #FFF0EA; }
#screenshotToolbar QToolButton:checked { background: #FFE0D9; }
#screenshotToolbarSeparator { background: #EED8D4; }
)";

// The accessible name is the tool tip without its shortcut in full-width brackets.
QString accessible_name(const QString &tooltip) {
    // "取消（Esc）" gives "取消", while "矩形" has no bracket and stays whole.
    const qsizetype bracket = tooltip.indexOf(u'（');
    return bracket < 0 ? tooltip : tooltip.left(bracket);
}

// Tip and accessible name are set together so that a later change, as in set_send_allowed, cannot
// leave one of them outdated.
void set_tip(QToolButton *button, const QString &tooltip) {
    button->setToolTip(tooltip);
    button->setAccessibleName(accessible_name(tooltip));
}

} // namespace

ScreenshotToolbar::ScreenshotToolbar(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("screenshotToolbar"));
    setStyleSheet(QString::fromLatin1(STYLE));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 7, 14, 7);
    layout->setSpacing(8);

    auto *mark = new ScreenshotPairMark(this);
    mark->setToolTip(screenshot_texts::PAIR_MARK);
    mark->setAccessibleName(screenshot_texts::PAIR_MARK);
    layout->addWidget(mark);
    auto *separator = new QFrame(this);
    // The style sheet finds the separator by this name; without it the line would not get its
    // colour.
    separator->setObjectName(QStringLiteral("screenshotToolbarSeparator"));
    separator->setFixedSize(1, 24);
    layout->addWidget(separator);

    // The array order decides the button order; m_tool_buttons sorts by enum value and serves only
    // for lookup and checking.
    const struct {
        ScreenshotTool tool;
        const char *icon;
        QString tooltip;
    } tools[] = {
        {ScreenshotTool::rect, "rectangle-horizontal", screenshot_texts::RECT},
        {ScreenshotTool::ellipse, "circle", screenshot_texts::ELLIPSE},
        {ScreenshotTool::arrow, "move-up-right", screenshot_texts::ARROW},
        {ScreenshotTool::pen, "pencil", screenshot_texts::PEN},
        {ScreenshotTool::mosaic, "grid-2x2", screenshot_texts::MOSAIC},
    };
    for (const auto &entry : tools) {
        QToolButton *button = add_button(QString::fromLatin1(entry.icon), entry.tooltip, true);
        m_tool_buttons.insert(entry.tool, button);
        // Captured by value because the array is local to the constructor and gone by the time a
        // button is clicked.
        const ScreenshotTool tool = entry.tool;
        // A click has already toggled the button when this runs. select_tool sets the state again,
        // so clicking the checked tool leaves it checked instead of switching it off.
        connect(button, &QToolButton::clicked, this, [this, tool] { select_tool(tool); });
    }
    // Checkable but not in m_tool_buttons, so select_tool never touches its state; a click toggles
    // it, and other code can set it through sticker_button().
    m_sticker = add_button(QStringLiteral("smile"), screenshot_texts::STICKERS, true);
    connect(m_sticker, &QToolButton::clicked, this, &ScreenshotToolbar::stickers_requested);
    m_undo = add_button(QStringLiteral("undo-2"), screenshot_texts::UNDO, false);
    connect(m_undo, &QToolButton::clicked, this, &ScreenshotToolbar::undo_requested);
    m_reset = add_button(QStringLiteral("refresh-cw"), screenshot_texts::RESET, false);
    connect(m_reset, &QToolButton::clicked, this, &ScreenshotToolbar::reset_requested);
    m_save = add_button(QStringLiteral("download"), screenshot_texts::SAVE, false);
    connect(m_save, &QToolButton::clicked, this, &ScreenshotToolbar::save_requested);
    m_send = add_button(QStringLiteral("arrow-up"), screenshot_texts::SEND, false);
    connect(m_send, &QToolButton::clicked, this, &ScreenshotToolbar::send_requested);
    m_cancel = add_button(QStringLiteral("x"), screenshot_texts::CANCEL, false);
    // Replaces the icon in the default tone that add_button has just set.
    m_cancel->setIcon(kezu_icon(QStringLiteral("x"), IconTone::danger));
    connect(m_cancel, &QToolButton::clicked, this, &ScreenshotToolbar::cancel_requested);
    m_complete = add_button(QStringLiteral("check"), screenshot_texts::COMPLETE, false);
    m_complete->setIcon(kezu_icon(QStringLiteral("check"), IconTone::success));
    connect(m_complete, &QToolButton::clicked, this, &ScreenshotToolbar::complete_requested);
    adjustSize();
}

// Needs the layout to be installed already, since it appends to layout(). The fixed size equals
// that of the pair mark, which keeps the row even.
QToolButton *ScreenshotToolbar::add_button(const QString &icon, const QString &tooltip, bool checkable) {
    auto *button = new QToolButton(this);
    button->setFixedSize(40, 38);
    button->setIcon(kezu_icon(icon));
    button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    set_tip(button, tooltip);
    layout()->addWidget(button);
    return button;
}

// Checks are updated first, so a receiver of tool_selected already sees the new state. A tool
// without an entry in the map unchecks all of them, and the signal is sent even when the tool has
// not changed.
void ScreenshotToolbar::select_tool(ScreenshotTool tool) {
    for (auto it = m_tool_buttons.cbegin(); it != m_tool_buttons.cend(); ++it)
        it.value()->setChecked(it.key() == tool);
    emit tool_selected(tool);
}

// Only the icon and texts change: the button stays enabled and still emits send_requested while it
// shows the lock, so the receiver has to decide what a click means.
void ScreenshotToolbar::set_send_allowed(bool allowed) {
    m_send->setIcon(kezu_icon(allowed ? QStringLiteral("arrow-up") : QStringLiteral("lock-keyhole")));
    set_tip(m_send, allowed ? screenshot_texts::SEND : screenshot_texts::SEND_LOCKED);
}

} // namespace lintor
