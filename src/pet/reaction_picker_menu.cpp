/*
 * Shows pages of reactions in a grid, either as a floating popup or embedded in another widget,
 * and reports the chosen one through selected(). Typing, a tab click or showing the picker ends in
 * queue_request(), which stores the wish in m_pending and starts the debounce timer;
 * start_search() then hands it to the loader. Replies come back through results_loaded to
 * apply_results(), which drops those that no longer match m_pending and fills the grid. Paging and
 * Enter skip the timer. The tabs stay hidden until enable_releases() or enable_favorites() is
 * called, and hiding the picker stops its loading and animation.
 */
#include "pet/reaction_picker_menu.h"

#include "common/process_memory.h"
#include "common/screenshot_activity.h"
#include "pet/animated_reaction_button.h"
#include "pet/reaction_hover_preview.h"
#include "pet/reaction_search_input.h"
#include "widgets/frame_clock.h"
#include "widgets/kezu_context_menu.h"
#include "widgets/kezu_icon.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lintor {
namespace {

// Serves as the tab's text and as the accessible name it gets back once nothing is unread.
const QString NEW_TAB = QStringLiteral("今日上新");
const QString TRIAL_PREFIX = QStringLiteral("trial-");
const char *const VIEW_PROPERTY = "reaction_view";

// Reads back the view that add_tab() stored on the button as an int.
ReactionView view_of(const QToolButton *tab) {
    return ReactionView(tab->property(VIEW_PROPERTY).toInt());
}

// Whether two requests ask for the same thing, whatever page.
bool same_search(const ReactionRequest &one, const ReactionRequest &other) {
    return one.view == other.view && one.query == other.query;
}

} // namespace

// build() has to come before the three calls after it, since they style, resize and fill the
// widgets it creates. The picker starts in the bound mode, without the mode bar, and shows a
// loading message.
ReactionPickerMenu::ReactionPickerMenu(Provider provider, QWidget *parent, bool embedded,
                                       bool select_on_enter)
    : QFrame(parent, embedded ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_loader(new ReactionPageLoader(this)), m_embedded(embedded), m_select_on_enter(select_on_enter) {
    m_loader->set_provider(std::move(provider));
    connect(m_loader, &ReactionPageLoader::loaded, this, &ReactionPickerMenu::results_loaded);
    // The loader's signal is passed on as the picker's own and handled from there. This connection
    // is made first, so apply_results() runs before slots that others connect directly to
    // results_loaded.
    connect(this, &ReactionPickerMenu::results_loaded, this, &ReactionPickerMenu::apply_results);
    setObjectName(QStringLiteral("reactionPicker"));
    if (!embedded)
        setFocusPolicy(Qt::StrongFocus);
    m_debounce = new QTimer(this);
    // Starting a running timer restarts it, so a burst of keystrokes ends in one search.
    m_debounce->setSingleShot(true);
    connect(m_debounce, &QTimer::timeout, this, &ReactionPickerMenu::start_search);
    // A popup closes when the application loses the foreground, but stays open while a screenshot
    // is being taken. The embedded picker leaves this to its host window.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (!m_embedded && isVisible() && state != Qt::ApplicationActive && !screenshot_active())
            hide();
    });
    m_clock = new FrameClock(this);
    m_preview = new ReactionHoverPreview(*m_clock, this);
    build();
    apply_styles();
    set_delivery_mode(AccountState::bound);
    render_results({}, true);
}

ReactionPickerMenu::~ReactionPickerMenu() {
    // hideEvent() normally removes the filter; this covers destruction while it is still
    // installed.
    if (m_filter_installed)
        qApp->removeEventFilter(this);
}

void ReactionPickerMenu::set_provider(Provider provider) {
    // An empty provider also ends the load in progress. The test has to precede the move, after
    // which the argument may be empty.
    if (!provider)
        m_loader->cancel();
    m_loader->set_provider(std::move(provider));
}

void ReactionPickerMenu::set_screenshot_activity(const ScreenshotActivity *activity) {
    // The picker does not delete the object. Null is allowed and makes screenshot_active() return
    // false.
    m_screenshot = activity;
}

bool ReactionPickerMenu::screenshot_active() const {
    return m_screenshot && m_screenshot->active();
}

// Builds the column from top to bottom: search field, tabs, grid, pager, hint and mode bar. The
// fixed heights, the margins of 12 and the spacing of 6 add up to the sizes in preferred_size(),
// so a change here needs one there.
void ReactionPickerMenu::build() {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("reactionPanel"));
    m_panel->setContextMenuPolicy(Qt::PreventContextMenu);
    outer->addWidget(m_panel);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);

    m_search = new ReactionSearchInput(m_panel);
    m_search->setObjectName(QStringLiteral("reactionSearch"));
    m_search->setFixedHeight(34);
    m_search->setPlaceholderText(QStringLiteral("搜索晚安、开心、抱抱…"));
    m_search->add_leading_icon(kit_icon(FluentIcon::SEARCH));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &ReactionPickerMenu::queue_search);
    connect(m_search, &ReactionSearchInput::submit_pressed, this, &ReactionPickerMenu::submit_search);
    connect(m_search, &ReactionSearchInput::escape_pressed, this, [this] {
        if (m_embedded) {
            // An embedded picker has no window of its own to hide, so Escape closes the window
            // around it. The second check keeps a picker without a parent from closing itself this
            // way.
            if (QWidget *top = window(); top && top != this)
                top->close();
        } else {
            hide();
        }
    });
    layout->addWidget(m_search);

    m_tabs_row = new QWidget(m_panel);
    m_tabs_row->setFixedHeight(34);
    auto *tabs = new QHBoxLayout(m_tabs_row);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(12);
    add_tab(ReactionView::frequent, QStringLiteral("常用"), QSize(58, 34), 0);
    add_tab(ReactionView::releases, NEW_TAB, QSize(92, 34), 1);
    tabs->addStretch(1);
    m_search_results_label = new QLabel(QStringLiteral("搜索结果"), m_tabs_row);
    m_search_results_label->setObjectName(QStringLiteral("reactionSearchResults"));
    // The row has no margin of its own; the label would touch the panel's edge.
    m_search_results_label->setContentsMargins(0, 0, 10, 0);
    m_search_results_label->hide();
    tabs->addWidget(m_search_results_label);
    // The releases tab was just added at the end, so last() is that button. As its child the dot
    // stays with it when enable_favorites() later inserts a tab in front.
    m_release_dot = new QLabel(m_tab_buttons.last());
    m_release_dot->setObjectName(QStringLiteral("reactionReleaseDot"));
    m_release_dot->setFixedSize(6, 6);
    m_release_dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // 82 + 6 = 88 leaves 4 px to the right edge of the 92 px wide tab.
    m_release_dot->move(82, 6);
    m_release_dot->hide();
    m_tabs_row->hide();
    layout->addWidget(m_tabs_row);

    auto *grid_host = new QWidget(m_panel);
    m_grid = new QGridLayout(grid_host);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(8);
    m_grid->setAlignment(Qt::AlignCenter);
    m_grid->setRowMinimumHeight(0, 60);
    m_grid->setRowMinimumHeight(1, 60);
    // Empty places keep their width, so a short page starts at the left like a full one.
    for (int column = 0; column < 4; ++column)
        m_grid->setColumnMinimumWidth(column, 60);
    m_message = new QLabel(grid_host);
    m_message->setObjectName(QStringLiteral("reactionMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // The message spans the same two rows and four columns as the tiles. The two don't collide
    // because render_results() shows it when there are no tiles.
    m_grid->addWidget(m_message, 0, 0, 2, 4);
    layout->addWidget(grid_host, 1);

    m_pager = new QWidget(m_panel);
    m_pager->setFixedHeight(28);
    QSizePolicy keep = m_pager->sizePolicy();
    // A hidden pager would keep its 28 px, which preferred_size() counts on.
    keep.setRetainSizeWhenHidden(true);
    m_pager->setSizePolicy(keep);
    auto *pager = new QHBoxLayout(m_pager);
    pager->setContentsMargins(0, 0, 0, 0);
    pager->setSpacing(8);
    pager->addStretch(1);
    m_previous = new QToolButton(m_pager);
    m_previous->setObjectName(QStringLiteral("reactionPagerButton"));
    m_previous->setIcon(kezu_icon(FluentIcon::PAGE_LEFT));
    m_previous->setToolTip(QStringLiteral("上一页"));
    connect(m_previous, &QToolButton::clicked, this, &ReactionPickerMenu::previous_page);
    m_page_label = new QLabel(QStringLiteral("1 / 1"), m_pager);
    m_page_label->setObjectName(QStringLiteral("reactionPageLabel"));
    m_page_label->setAlignment(Qt::AlignCenter);
    m_next = new QToolButton(m_pager);
    m_next->setObjectName(QStringLiteral("reactionPagerButton"));
    m_next->setIcon(kezu_icon(FluentIcon::PAGE_RIGHT));
    m_next->setToolTip(QStringLiteral("下一页"));
    connect(m_next, &QToolButton::clicked, this, &ReactionPickerMenu::next_page);
    pager->addWidget(m_previous);
    pager->addWidget(m_page_label);
    pager->addWidget(m_next);
    pager->addStretch(1);
    layout->addWidget(m_pager);

    m_hint = new QLabel(m_panel);
    m_hint->setObjectName(QStringLiteral("reactionHint"));
    m_hint->setFixedHeight(16);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->hide();
    layout->addWidget(m_hint);

    m_mode_bar = new QWidget(m_panel);
    m_mode_bar->setFixedHeight(28);
    auto *mode = new QHBoxLayout(m_mode_bar);
    mode->setContentsMargins(0, 0, 0, 0);
    m_mode_label = new QLabel(m_mode_bar);
    m_mode_label->setObjectName(QStringLiteral("reactionModeLabel"));
    m_mode_label->setWordWrap(true);
    mode->addWidget(m_mode_label, 1);
    m_account_button = new QToolButton(m_mode_bar);
    m_account_button->setObjectName(QStringLiteral("reactionAccountButton"));
    m_account_button->setFixedSize(126, 26);
    m_account_button->setCursor(Qt::PointingHandCursor);
    connect(m_account_button, &QToolButton::clicked, this, &ReactionPickerMenu::account_action_requested);
    mode->addWidget(m_account_button);
    layout->addWidget(m_mode_bar);
}

// Runs in the constructor and again from enable_releases(), because the look of the search field
// depends on whether there are tabs. The sheet is rebuilt as a whole and replaces the former one.
void ReactionPickerMenu::apply_styles() {
    QString sheet = QStringLiteral(
        "#reactionPicker { background: #FFFDFC; border: 1px solid #EED8D4; border-radius: 8px; }"
        "#reactionPanel { background: transparent; }"
        "QToolButton#reactionTile { padding: 3px; background: #FFF7F4; border: 1px solid transparent;"
        " border-radius: 7px; color: #967873; }"
        "QToolButton#reactionTile:hover { background: #FFE3DE; border-color: #F3B6B0; }"
        "QToolButton#reactionPagerButton { min-width: 28px; max-width: 28px; min-height: 26px; max-height: "
        "26px;"
        " padding: 0; background: #FFF7F4; border: 1px solid #E5CAC5; border-radius: 6px; }"
        "QToolButton#reactionPagerButton:hover { background: #FFE3DE; border-color: #F3B6B0; }"
        "QToolButton#reactionPagerButton:disabled { background: #F8F5F4; border-color: #ECE6E4; }"
        "#reactionPageLabel { min-width: 54px; color: #806A66; font-size: 12px; }"
        "#reactionMessage { color: #967873; padding: 18px; }"
        "#reactionHint { color: #967873; font-size: 11px; }"
        "#reactionModeLabel { color: #967873; font-size: 11px; }"
        "QToolButton#reactionAccountButton { background: #FFF0EA; color: #C44740; border: none;"
        " border-radius: 5px; padding: 0; font-size: 12px; }"
        "#reactionSearchResults { color: #796F70; font-size: 11px; }"
        "#reactionReleaseDot { background: #ED5B53; border-radius: 3px; border: none; }"
        "#reactionFavorite { background: transparent; }");
    if (m_releases_enabled) {
        sheet += QStringLiteral("#reactionSearch { background: #F8F6F5; color: #3B2927; border: 1px solid "
                                "#E7DEDB; border-radius: 7px;"
                                " padding: 0 8px; font-size: 12px; }"
                                "#reactionSearch:focus { border: 1px solid #E49B93; background: #FFFBFA; }"
                                "QToolButton#reactionTab { font-size: 13px; color: #796F70; background: "
                                "transparent; border: none;"
                                " border-bottom: 2px solid transparent; border-radius: 0; padding: 0; }"
                                "QToolButton#reactionTab:hover { color: #C44740; background: #FFF5F3; }"
                                "QToolButton#reactionTab:checked { font-weight: 600; color: #C44740; "
                                "border-bottom: 2px solid #ED675E; }"
                                "QToolButton#reactionTab:focus { background: #FFF0ED; }");
    } else {
        sheet += QStringLiteral("#reactionSearch { padding: 0 9px; background: #FFF7F4; color: #3B2927; "
                                "border: 1px solid #E5CAC5;"
                                " border-radius: 7px; }"
                                "#reactionSearch:focus { border: 2px solid #F05047; }");
    }
    setStyleSheet(sheet);
}

QSize ReactionPickerMenu::preferred_size() const {
    // The height follows from build(): margins 24, search 34, grid 60 + 8 + 60 = 128, pager 28 and
    // two gaps of 6 make 226. The tabs row adds 34 + 6 = 40, giving 266.
    QSize size = m_releases_enabled ? QSize(320, 266) : QSize(292, 226);
    // The hint line takes 16 px and a gap of 6. The condition matches favorites_apply in
    // update_pager(), so the room is there when the hint about favourites shows.
    if (m_favorite_lookup && m_delivery_mode != AccountState::guest)
        size.rheight() += 22;
    // The mode bar takes 28 px and a gap of 6. With tabs, favourites and an account that is
    // neither guest nor bound, the height comes to 266 + 22 + 34 = 322.
    if (m_delivery_mode != AccountState::bound)
        size.rheight() += 34;
    return size;
}

void ReactionPickerMenu::update_panel_size() {
    setFixedSize(preferred_size());
}

// Uses the position for both the row's layout and m_tab_buttons, which keeps the two in the same
// order. It must not exceed the number of tabs so far.
QToolButton *ReactionPickerMenu::add_tab(ReactionView view, const QString &title, QSize size, int position) {
    auto *button = new QToolButton(m_tabs_row);
    button->setObjectName(QStringLiteral("reactionTab"));
    button->setText(title);
    button->setProperty(VIEW_PROPERTY, int(view));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size);
    // A click on a checkable button flips its own state first; select_view() then sets the state
    // of all tabs again, so a click on the current tab cannot leave it unchecked.
    connect(button, &QToolButton::clicked, this, [this, view] { select_view(view); });
    static_cast<QHBoxLayout *>(m_tabs_row->layout())->insertWidget(position, button);
    m_tab_buttons.insert(position, button);
    return button;
}

QToolButton *ReactionPickerMenu::tab(ReactionView view) const {
    for (QToolButton *button : m_tab_buttons) {
        if (view_of(button) == view)
            return button;
    }
    return nullptr;
}

// The pointer leads into m_current_results and is good until that list is replaced or cleared,
// which start_search() does. Null means the id is not on the shown page.
const ReactionItem *ReactionPickerMenu::shown_item(const QString &reaction_id) const {
    for (const ReactionItem &item : m_current_results) {
        if (item.id == reaction_id)
            return &item;
    }
    return nullptr;
}

// Can be called again without harm, as enable_favorites() does. The first tab is marked as current
// without starting a load.
void ReactionPickerMenu::enable_releases() {
    m_releases_enabled = true;
    m_tabs_row->show();
    apply_styles();
    m_release_dot->move(82, 6);
    for (QToolButton *button : m_tab_buttons)
        button->setChecked(button == m_tab_buttons.first());
    // The mode stays the same; the call is there to resize the panel for the tabs row, from 292 x
    // 226 to 320 x 266 in the bound mode.
    set_delivery_mode(m_delivery_mode);
}

void ReactionPickerMenu::enable_favorites(std::function<bool(const QString &)> lookup,
                                          std::function<std::optional<bool>(const QString &)> toggle) {
    // Stored before enable_releases(), whose resize asks whether a lookup is set. A later call
    // replaces both callbacks but adds no second tab.
    m_favorite_lookup = std::move(lookup);
    m_favorite_toggle = std::move(toggle);
    if (!tab(ReactionView::favourites))
        add_tab(ReactionView::favourites, QStringLiteral("收藏"), QSize(58, 34), 1);
    enable_releases();
}

void ReactionPickerMenu::set_delivery_mode(AccountState mode) {
    m_delivery_mode = mode;
    m_mode_bar->setVisible(mode != AccountState::bound);
    m_mode_label->setText(mode == AccountState::guest ? QStringLiteral("内置表情 · 本地预览")
                                                      : QStringLiteral("本地预览，配对后可发到 TA 桌面"));
    m_account_button->setText(mode == AccountState::guest ? QStringLiteral("登录，搜索更多")
                                                          : QStringLiteral("邀请 TA"));
    update_panel_size();
}

void ReactionPickerMenu::set_release_unread(bool unread) {
    m_release_dot->setVisible(unread);
    if (unread)
        m_release_dot->raise();
    // The dot can only be seen, so the accessible name carries the same news to screen readers.
    if (QToolButton *button = tab(ReactionView::releases))
        button->setAccessibleName(unread ? QStringLiteral("今日上新，有新表情") : NEW_TAB);
}

bool ReactionPickerMenu::favorites_view() const {
    // Goes by the pending request and not by the checked tab, so a text search started from the
    // favourites tab counts as a search.
    return m_pending.view == ReactionView::favourites;
}

void ReactionPickerMenu::select_view(ReactionView view) {
    // Search has no tab of its own, so asking for it falls back to the frequent view.
    m_browse_view = view == ReactionView::search ? ReactionView::frequent : view;
    m_release_mode = m_browse_view == ReactionView::releases;
    for (QToolButton *button : m_tab_buttons)
        button->setChecked(view_of(button) == m_browse_view);
    m_search->show();
    m_search_results_label->hide();
    update_panel_size();
    {
        // Without the blocker, clear() would emit textChanged and run queue_search() as if the
        // user had emptied the field.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    // queue_request() keeps the page when the search is unchanged, so a click on the current tab
    // while on page 3 gets back to page 1 through this line.
    m_current_page = 1;
    queue_request({m_browse_view, {}, 1});
}

void ReactionPickerMenu::popup(const QPoint &position) {
    QPoint target = position;
    if (QScreen *screen = QGuiApplication::screenAt(position)) {
        const QRect area = screen->availableGeometry();
        // With a screen from x 0 to 1919 and a width of 320, the left edge may go up to 1919 - 320
        // + 1 = 1600. The inner max keeps the upper bound from dropping below the lower one, which
        // std::clamp does not allow, when the picker is larger than the screen.
        target.setX(std::clamp(target.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
        target.setY(std::clamp(target.y(), area.top(), std::max(area.top(), area.bottom() - height() + 1)));
    }
    move(target);
    show();
    raise();
    activateWindow();
}

void ReactionPickerMenu::focus_search() {
    // The call from showEvent() is delayed, and the picker may be hidden again by the time it
    // runs.
    if (!isVisible())
        return;
    window()->activateWindow();
    m_search->setFocus(Qt::OtherFocusReason);
    // Tells the input method that the field takes text and where its cursor is, so the candidate
    // window can be placed there.
    if (QInputMethod *method = QGuiApplication::inputMethod())
        method->update(Qt::ImEnabled | Qt::ImCursorRectangle);
}

void ReactionPickerMenu::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    if (!m_embedded && !m_filter_installed) {
        // Installed on the application, since presses outside the picker are not sent to it. The
        // flag pairs this with the removal in hideEvent() or the destructor.
        qApp->installEventFilter(this);
        m_filter_installed = true;
    }
    // Showing starts from scratch: an Enter still waiting for a result, the old page, its tiles
    // and the typed text are dropped, so nothing from the last time can be chosen by mistake.
    m_select_after_search = false;
    m_shown.reset();
    m_current_page = 1;
    m_total_pages = 1;
    m_current_results.clear();
    render_results({}, true);
    {
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    if (m_releases_enabled) {
        select_view(ReactionView::frequent);
    } else {
        // The field was cleared with its signals blocked, so the first load has to be asked for
        // here. An empty text stands for the frequent view.
        queue_search(QString());
    }
    // Waits for the event loop, so the focus is set after the show has been handled.
    QTimer::singleShot(0, this, &ReactionPickerMenu::focus_search);
}

void ReactionPickerMenu::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    if (m_filter_installed) {
        qApp->removeEventFilter(this);
        m_filter_installed = false;
    }
    // Ends what could still work for a hidden picker: the load, the waiting timer, unfinished
    // input method text, the preview and the tile animations. The tiles themselves stay until the
    // next show replaces them.
    m_loader->cancel();
    m_debounce->stop();
    m_search->clear_composing();
    m_preview->stop();
    for (QToolButton *tile : std::as_const(m_tiles)) {
        if (auto *animated = qobject_cast<AnimatedReactionButton *>(tile))
            animated->stop_animation();
    }
    // A page of decodes and searches leaves free pages in the heap; the closed picker gives them
    // back instead of keeping the open figure for good.
    release_free_heap();
    // Sent last, when the picker has already stopped its work.
    emit closed();
}

void ReactionPickerMenu::add_toggle(QWidget *toggle) {
    // A press received by this widget or a child of it does not count as outside. Otherwise the
    // press on a button that toggles the picker would close it, and the click that follows would
    // open it again.
    m_toggles.append(toggle);
}

bool ReactionPickerMenu::inside_picker(QObject *object) const {
    // Walks up the parents, so children of a toggle count too, and so does a context menu, which
    // is a separate window but has the picker as its parent.
    for (QObject *node = object; node; node = node->parent()) {
        if (node == this || m_toggles.contains(node))
            return true;
        if (auto *menu = qobject_cast<QMenu *>(node); menu && menu->parent() == this)
            return true;
    }
    return false;
}

bool ReactionPickerMenu::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && isVisible() && !m_embedded && !screenshot_active()) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // Both tests are needed: the frame covers presses on the picker, while the parent walk
        // covers toggles and menus that lie outside its frame.
        if (!frameGeometry().contains(press->globalPosition().toPoint()) && !inside_picker(watched))
            hide();
    }
    // The press is not swallowed, so it still reaches the widget under the mouse.
    return QFrame::eventFilter(watched, event);
}

void ReactionPickerMenu::queue_search(const QString &text) {
    ReactionRequest request{ReactionView::search, text, 1};
    if (m_releases_enabled) {
        // With tabs, a text of mere spaces counts as empty and leads back to the current tab.
        // While a real search runs no tab is checked, but m_browse_view remembers where to return.
        const bool searching = !text.trimmed().isEmpty();
        m_release_mode = !searching && m_browse_view == ReactionView::releases;
        m_search_results_label->setVisible(searching);
        for (QToolButton *button : m_tab_buttons)
            button->setChecked(!searching && view_of(button) == m_browse_view);
        // Clearing the field returns to the current tab.
        if (!searching)
            request = {m_browse_view, {}, 1};
    } else if (text.isEmpty()) {
        request.view = ReactionView::frequent;
    }
    queue_request(request);
}

void ReactionPickerMenu::queue_request(const ReactionRequest &request) {
    // Must be compared before m_pending is overwritten. A new search starts at page 1, while a
    // repeated one keeps its page.
    if (!same_search(request, m_pending))
        m_current_page = 1;
    m_pending = request;
    // The frequent view has nothing typed to wait for.
    m_debounce->start(request.view == ReactionView::frequent ? 0 : DEBOUNCE_MS);
}

void ReactionPickerMenu::start_search() {
    // m_current_page decides the page, whatever the queued request said. That is why the paging
    // methods change the number first and then call this.
    m_pending.page = m_current_page;
    // With no shown request, Enter cannot choose from the old results while the new ones load.
    m_shown.reset();
    m_current_results.clear();
    render_results({}, true);
    m_loader->load(m_pending);
}

// May run several times for one request, as a partial page is followed by fuller ones. A reply for
// another search, or one that arrives while the picker is hidden, is dropped.
void ReactionPickerMenu::apply_results(const ReactionRequest &request, const ReactionPage &page) {
    if (!same_search(request, m_pending) || !isVisible())
        return;
    // A reply with 0 pages counts as one, which keeps the clamp below valid and the label at 1 /
    // 1.
    m_total_pages = std::max(1, page.pages);
    if (m_release_mode) {
        if (QToolButton *button = tab(ReactionView::releases))
            button->setToolTip(page.release.title.isEmpty() ? QStringLiteral("今日份可爱")
                                                            : page.release.title);
        const bool any_ready = std::any_of(page.items.begin(), page.items.end(),
                                           [](const ReactionItem &item) { return item.ready(); });
        // Releases count as opened once there is something to see: a failed page or one with
        // nothing but placeholders does not report it.
        if (page.failure == ReactionPageFailure::none && any_ready)
            emit releases_opened(page.release.id);
    }
    m_shown = request;
    // A page past the end is pulled back: page 5 of 3 is shown as 3 / 3.
    m_current_page = std::clamp(request.page, 1, m_total_pages);
    m_current_results = page.items;

    // When the same ids come in the same order, the tiles stay and placeholders are swapped one by
    // one. Animations that already run are then not torn down by each further reply.
    bool same_tiles = !page.items.empty() && m_tiles.size() == qsizetype(page.items.size());
    for (qsizetype i = 0; same_tiles && i < m_tiles.size(); ++i)
        same_tiles = m_tiles[i]->property("reactionId").toString() == page.items[size_t(i)].id;
    if (same_tiles) {
        for (qsizetype i = 0; i < m_tiles.size(); ++i) {
            const ReactionItem &item = page.items[size_t(i)];
            // An animated tile is finished and a loading item has nothing new to show, so both are
            // left alone.
            if (qobject_cast<AnimatedReactionButton *>(m_tiles[i]) ||
                item.state == ReactionItem::State::loading)
                continue;
            QToolButton *replacement = result_button(item);
            // The layout hands back the old item, which is ours to delete.
            delete m_grid->replaceWidget(m_tiles[i], replacement);
            // The old tile is destroyed later from the event loop, while its place in the list is
            // taken over at once.
            m_tiles[i]->deleteLater();
            m_tiles[i] = replacement;
        }
        update_pager(page.partial);
    } else {
        render_results(page.items, false, page.failure, page.invalid);
    }
    // Has to follow the rendering, because update_pager() writes its own text into the hint. With
    // no items at all, the message in the grid reports the bad data instead.
    if (page.invalid > 0 && !page.items.empty()) {
        m_hint->setText(QStringLiteral("有 %1 个表情数据有误，已跳过").arg(page.invalid));
        m_hint->show();
    }

    // Enter was pressed before the results came. If the first item is not ready, a partial page
    // leaves the wish open for the next reply; a complete one ends it, so a later search does not
    // choose something unasked.
    if (m_select_after_search) {
        if (!page.items.empty() && page.items[0].ready()) {
            // Reset before choose(), whose listeners may start a new search.
            m_select_after_search = false;
            choose(page.items[0].id);
        } else if (!page.partial) {
            m_select_after_search = false;
        }
    }
}

void ReactionPickerMenu::clear_tiles() {
    // The tile being hovered is about to go and may not send preview_hidden any more.
    m_preview->stop();
    for (QToolButton *tile : std::as_const(m_tiles)) {
        if (auto *animated = qobject_cast<AnimatedReactionButton *>(tile))
            animated->stop_animation();
        m_grid->removeWidget(tile);
        // Deferred, so a tile whose event is still being handled remains valid until control is
        // back in the event loop.
        tile->deleteLater();
    }
    m_tiles.clear();
}

void ReactionPickerMenu::render_results(const std::vector<ReactionItem> &items, bool loading,
                                        ReactionPageFailure failure, int invalid) {
    clear_tiles();
    // Items beyond PAGE_SIZE are not shown. Four fit in a row: index 5 goes to row 5 / 4 = 1 and
    // column 5 % 4 = 1.
    for (size_t i = 0; i < items.size() && i < size_t(PAGE_SIZE); ++i) {
        QToolButton *tile = result_button(items[i]);
        m_grid->addWidget(tile, int(i / 4), int(i % 4));
        m_tiles << tile;
    }
    m_message->setVisible(m_tiles.isEmpty());
    if (m_tiles.isEmpty()) {
        const bool favorites = favorites_view();
        const bool is_default = m_pending.view == ReactionView::frequent;
        const bool login_required = failure == ReactionPageFailure::login_required;
        QString text;
        // The order matters: a missing login is named first, then a failed request, then bad data,
        // and the view's own loading or empty text comes last. With tiles in the grid a failure
        // gets no message here.
        if (login_required && favorites)
            text = QStringLiteral("登录后收藏喜欢的表情");
        else if (login_required && m_release_mode)
            text = QStringLiteral("登录后查看今日上新");
        else if (login_required)
            text = QStringLiteral("登录后搜索更多表情");
        else if (failure == ReactionPageFailure::request_failed)
            text = QStringLiteral("网络有点慢，请重试");
        else if (!loading && invalid > 0)
            text = QStringLiteral("收到的表情数据有误，请稍后再试");
        else if (favorites)
            text = loading ? QStringLiteral("正在加载收藏…") : QStringLiteral("还没有收藏表情");
        else if (is_default)
            text = loading ? QStringLiteral("正在加载常用表情…") : QStringLiteral("还没有常用表情");
        else if (m_release_mode || m_pending.view == ReactionView::releases)
            text = loading ? QStringLiteral("正在接新表情回窝…") : QStringLiteral("新可爱正在路上…");
        else
            text = loading ? QStringLiteral("正在找表情…") : QStringLiteral("没有找到合适的表情");
        m_message->setText(text);
    }
    update_pager(loading);
}

void ReactionPickerMenu::update_pager(bool loading) {
    m_page_label->setText(QStringLiteral("%1 / %2").arg(m_current_page).arg(m_total_pages));
    // Guests and pickers without a lookup get no hint, in line with the height in
    // preferred_size().
    const bool favorites_apply = bool(m_favorite_lookup) && m_delivery_mode != AccountState::guest;
    m_hint->setVisible(favorites_apply);
    m_hint->setText(favorites_view() && !m_tiles.isEmpty() ? QStringLiteral("右键可取消收藏")
                                                           : QStringLiteral("右键表情可收藏"));
    m_pager->show();
    // Both buttons are off during a load, since the page count may still change with the reply.
    m_previous->setEnabled(!loading && m_current_page > 1);
    m_next->setEnabled(!loading && m_current_page < m_total_pages);
}

QToolButton *ReactionPickerMenu::result_button(const ReactionItem &item) {
    const QString &id = item.id;
    QToolButton *tile = nullptr;
    if (!item.ready()) {
        tile = new QToolButton(m_panel);
        const bool failed = item.state == ReactionItem::State::failed;
        tile->setText(failed ? QStringLiteral("-") : QStringLiteral("..."));
        tile->setEnabled(false);
        if (failed && favorites_view() && m_favorite_lookup) {
            // A disabled widget gets no mouse events. In the favourites view a failed item has to
            // accept a right click, or it could not be removed from there.
            tile->setEnabled(true);
            tile->setToolTip(QStringLiteral("暂时无法加载，可取消收藏后重新搜索"));
            tile->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(tile, &QToolButton::customContextMenuRequested, this,
                    [this, tile, id] { show_favorite_menu(tile, id); });
        }
    } else {
        auto *animated = new AnimatedReactionButton(item.file_path, *m_clock, m_panel);
        connect(animated, &AnimatedReactionButton::preview_requested, this,
                [this, animated](const QString &path, const QPoint &anchor) {
                    // The position is worked out at the time of the request, as the picker may
                    // have moved since the tile was made.
                    m_preview->show_gif(path, anchor,
                                        QRect(animated->mapToGlobal(QPoint(0, 0)), animated->size()));
                });
        connect(animated, &AnimatedReactionButton::preview_hidden, m_preview, &ReactionHoverPreview::stop);
        // The id is captured by value, because the item may be gone when the click comes.
        connect(animated, &QToolButton::clicked, this, [this, id] { choose(id); });
        tile = animated;
        // Ids with the trial prefix get neither a heart nor the favourites menu.
        if (m_favorite_lookup && !id.startsWith(TRIAL_PREFIX)) {
            if (m_favorite_lookup(id)) {
                auto *heart = new QLabel(tile);
                heart->setObjectName(QStringLiteral("reactionFavorite"));
                // 43 + 16 = 59 leaves one pixel to the right edge of the 60 px tile.
                heart->setGeometry(43, 1, 16, 16);
                heart->setAlignment(Qt::AlignCenter);
                heart->setPixmap(kezu_icon(QStringLiteral("heart-filled"), IconTone::accent).pixmap(12, 12));
                heart->setAccessibleName(QStringLiteral("已收藏"));
                heart->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            tile->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(tile, &QToolButton::customContextMenuRequested, this,
                    [this, tile, id] { show_favorite_menu(tile, id); });
        }
    }
    tile->setObjectName(QStringLiteral("reactionTile"));
    // apply_results() compares this with the ids of a new reply to decide whether the tiles can
    // stay.
    tile->setProperty("reactionId", id);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setFixedSize(60, 60);
    return tile;
}

void ReactionPickerMenu::show_favorite_menu(QToolButton *tile, const QString &reaction_id) {
    m_preview->stop();
    auto *menu = new KezuContextMenu(this);
    // popup() returns at once, so the menu has to delete itself after it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool favorite = m_favorite_lookup && m_favorite_lookup(reaction_id);
    // The action holds the id and not the tile, which a reply may replace while the menu is open.
    menu->addAction(kezu_icon(QStringLiteral("heart-filled"), favorite ? IconTone::accent : IconTone::muted),
                    favorite ? QStringLiteral("取消收藏") : QStringLiteral("收藏"), this,
                    [this, reaction_id] { toggle_favorite(reaction_id); });
    menu->popup(tile->mapToGlobal(QPoint(0, tile->height())));
}

void ReactionPickerMenu::toggle_favorite(const QString &reaction_id) {
    m_preview->stop();
    // An empty optional means that nothing was changed. The test is for a value being there, so a
    // contained false, too, goes on to refresh the grid.
    if (!m_favorite_toggle || !m_favorite_toggle(reaction_id))
        return;
    if (favorites_view()) {
        // In the favourites view the change affects which items belong on the page, so it is
        // loaded again. The timer is stopped to avoid a second load after this one.
        m_debounce->stop();
        start_search();
        return;
    }
    const std::vector<ReactionItem> results = m_current_results;
    // Elsewhere the items stay the same; building the tiles again asks the lookup once more and so
    // updates the hearts.
    render_results(results, false);
}

void ReactionPickerMenu::submit_search() {
    // Without selection on Enter, the key just skips the rest of the debounce time and searches at
    // once.
    if (!m_select_on_enter) {
        m_select_after_search = false;
        m_debounce->stop();
        start_search();
        return;
    }
    // Chooses at once if the shown results belong to the current text. While newly typed text
    // still waits for its timer, m_shown differs from m_pending, and Enter must not pick from the
    // old results.
    if (m_shown && same_search(*m_shown, m_pending) && !m_current_results.empty() &&
        m_current_results[0].ready()) {
        choose(m_current_results[0].id);
        return;
    }
    // The choice is left to apply_results(), which makes it when the first item is ready.
    m_select_after_search = true;
    m_debounce->stop();
    start_search();
}

void ReactionPickerMenu::previous_page() {
    if (m_current_page <= 1)
        return;
    --m_current_page;
    // A search still waiting in the timer would load the same request a second time.
    m_debounce->stop();
    start_search();
}

void ReactionPickerMenu::next_page() {
    // The total comes from the last accepted reply and is 1 after a show, so there is no next page
    // until results arrive.
    if (m_current_page >= m_total_pages)
        return;
    ++m_current_page;
    m_debounce->stop();
    start_search();
}

void ReactionPickerMenu::choose(const QString &reaction_id) {
    // A bound popup closes after a choice; in the other modes it stays open for more previews, and
    // an embedded one is left to its host. Hiding comes first, so closed() is sent before
    // selected().
    if (!m_embedded && m_delivery_mode == AccountState::bound)
        hide();
    emit selected(reaction_id);
}

} // namespace lintor
