/*
 * Lets the user choose an animation per pet state, preview it, and save, reset, create or delete
 * states. The work starts in start_request: guests are answered at once from local data, accounts
 * through a background job that ends in finish_request. Both feed handle_result, which stores the
 * configuration, rebuilds the list and so calls show_state for the selected row. m_current_key and
 * m_choice hold the edit in progress; it reaches the configuration only through a request. The
 * material search runs on other threads and shares just the SearchGate with the dialog.
 */
#include "status/state_animation_dialog.h"

#include "common/background_job.h"
#include "common/bidi_text.h"
#include "common/client_config.h"
#include "common/protocol.h"
#include "pet/reaction_picker_menu.h"
#include "pet/reaction_search_input.h"
#include "reactions/reaction_matcher.h"
#include "reactions/reaction_page_search.h"
#include "status/state_animation_recommendations.h"
#include "widgets/animation_movie.h"
#include "widgets/hi_dpi_movie_label.h"
#include "widgets/kezu_icon.h"
#include "widgets/kezu_line_edit.h"
#include "widgets/kezu_push_button.h"
#include "widgets/kezu_tool_button.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMutex>
#include <QShowEvent>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWaitCondition>

namespace lintor {
namespace {

const QString STATUS_PREFIX = QStringLiteral("status_");
const QString NEW_STATUS_LABEL = QStringLiteral("新状态");
const QString ROLE_KEY = QStringLiteral("state_key");
constexpr int MIN_ROW_HEIGHT = 34;
// With more states than this the list stops growing and scrolls.
constexpr int MAX_SHOWN_ROWS = 8;
constexpr int SEARCH_HEIGHT = 236;
constexpr int TAB_WIDTH = 340;

QLabel *styled_label(const QString &text, const QString &style, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

// Keeps the layout still when a widget is shown or hidden; without it the neighbours would jump as
// the user moves between states.
void keep_space_when_hidden(QWidget *widget) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace

// Stands for the unsaved new status in the list. It lacks the "status_" prefix, so it cannot equal
// the key of a real state.
const QString StateAnimationDialog::NEW_STATUS_KEY = QStringLiteral("__new_status__");

// The search picker's provider runs on its loader threads: what it may read of the dialog sits
// here, under one lock, and the dialog waits for calls under way before it goes.
struct StateAnimationDialog::SearchGate {
    QMutex lock;
    // Woken whenever a search call ends; the destructor waits on it until `running` is 0.
    QWaitCondition idle;
    // False until a configuration has arrived and again after invalidate(); searches return an
    // empty page meanwhile.
    bool loaded = false;
    // Set once by the destructor, after which no new search call may begin.
    bool closed = false;
    // A copy of the configuration's skin text, so that loader threads need not read
    // m_configuration, which belongs to the GUI thread.
    QString role;
    int running = 0;
};

StateAnimationDialog::StateAnimationDialog(const ApiClient &api, QString token, ReactionMatcher &matcher,
                                           std::optional<GuestStateAnimations> guest, QWidget *parent)
    : QDialog(parent), m_api(api), m_token(std::move(token)), m_matcher(matcher), m_guest(std::move(guest)),
      m_gate(std::make_shared<SearchGate>()) {
    setWindowTitle(QStringLiteral("我的状态表情 · Kezu桌宠"));
    setObjectName(QStringLiteral("stateAnimationDialog"));
    setFixedSize(820, 520);
    build();
    update_enabled();
    // The first load waits for the event loop, so the caller can connect signals and set the
    // preferred state first. This matters most for guests, whose result is delivered
    // synchronously.
    QTimer::singleShot(0, this, &StateAnimationDialog::reload);
}

StateAnimationDialog::~StateAnimationDialog() {
    {
        // Closing and counting use the same lock: a call either sees `closed` and leaves, or is
        // already in `running` and is waited for. The wait blocks this thread until the searches
        // under way return. The lock is released before the picker is touched.
        QMutexLocker locker(&m_gate->lock);
        m_gate->closed = true;
        while (m_gate->running > 0)
            m_gate->idle.wait(&m_gate->lock);
    }
    if (m_picker)
        m_picker->set_provider({});
    // Jobs hold a pointer to the API client and report back to this dialog, so they are dealt with
    // before its members are destroyed.
    wait_for_background_jobs(this);
}

void StateAnimationDialog::build() {
    setStyleSheet(
        QStringLiteral("QDialog#stateAnimationDialog { background: #FFF7F4; }"
                       "QListWidget#stateList { background: #FFFDFC; border: 1px solid #EEDDD7;"
                       " border-radius: 8px; color: #3B2927; }"
                       "QListWidget#stateList::item { padding: 6px 8px; }"
                       "QListWidget#stateList::item:selected { background: #FFF0EB; color: #F05047; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 18);
    outer->setSpacing(10);

    auto *heading = new QHBoxLayout;
    auto *title = styled_label(QStringLiteral("我的状态表情"),
                               QStringLiteral("color: #3B2927; font-size: 22px; font-weight: 700;"), this);
    m_identity = styled_label(QStringLiteral("正在读取配置…"),
                              QStringLiteral("color: #8C7A77; font-size: 13px;"), this);
    m_identity->setObjectName(QStringLiteral("identity"));
    m_refresh = new KezuToolButton(this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setIcon(kezu_icon(QStringLiteral("refresh-cw")));
    m_refresh->setFixedSize(32, 32);
    m_refresh->setToolTip(QStringLiteral("刷新状态表情"));
    connect(m_refresh, &QToolButton::clicked, this, &StateAnimationDialog::reload);
    heading->addWidget(title);
    heading->addSpacing(12);
    heading->addWidget(m_identity, 0, Qt::AlignBottom);
    heading->addStretch(1);
    heading->addWidget(m_refresh);
    outer->addLayout(heading);

    auto *body = new QHBoxLayout;
    body->setSpacing(18);
    auto *left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(styled_label(QStringLiteral("配置哪个状态"),
                                 QStringLiteral("color: #514543; font-size: 13px;"), this));
    m_state_list = new QListWidget(this);
    m_state_list->setObjectName(QStringLiteral("stateList"));
    m_state_list->setAccessibleName(QStringLiteral("状态列表"));
    m_state_list->setFixedWidth(140);
    m_state_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The item is null when the list loses its current row, for instance while it is being
    // emptied.
    connect(m_state_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item && !m_state_list->signalsBlocked())
            show_state(item->data(Qt::UserRole).toString());
    });
    m_add = new KezuPushButton(QStringLiteral("自定义状态"), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setIcon(kezu_icon(QStringLiteral("plus")));
    m_add->setToolTip(QStringLiteral("新增自己的状态，最多 8 个"));
    connect(m_add, &QPushButton::clicked, this, &StateAnimationDialog::add_custom_status);
    left->addWidget(m_state_list);
    left->addWidget(m_add);
    left->addStretch(1);
    body->addLayout(left);

    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    auto *edit_heading = new QHBoxLayout;
    m_editing_title =
        styled_label(QString(), QStringLiteral("color: #3B2927; font-size: 16px; font-weight: 600;"), this);
    m_editing_title->setObjectName(QStringLiteral("editingTitle"));
    m_name = new KezuLineEdit(this);
    m_name->setObjectName(QStringLiteral("customStatusName"));
    // Long enough that an over-long name is told, not silently cut; the rule itself is checked on
    // saving (custom_status_name_problem).
    m_name->setMaxLength(4 * MAX_CUSTOM_STATUS_NAME_CHARS);
    m_name->setPlaceholderText(QStringLiteral("给状态起个名字，比如赶稿中"));
    m_name->setAccessibleName(QStringLiteral("自定义状态名称"));
    m_name->setFixedWidth(240);
    m_name->setMinimumHeight(36);
    // The name field is the tallest item of its row, so hiding it would otherwise move the preview
    // and the tabs up.
    keep_space_when_hidden(m_name);
    m_name->hide();
    // textEdited reports typing but not setText, so filling the field in show_state does not come
    // through here. The caption follows the name while it is typed; the list row keeps its old
    // text until a save.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (is_custom(m_current_key))
            m_caption->setText(text.trimmed().isEmpty() ? NEW_STATUS_LABEL : isolated_text(text.trimmed()));
    });
    edit_heading->addWidget(m_editing_title);
    edit_heading->addStretch(1);
    edit_heading->addWidget(m_name);
    right->addLayout(edit_heading);

    auto *work = new QHBoxLayout;
    work->setSpacing(18);
    auto *preview_column = new QVBoxLayout;
    preview_column->setSpacing(6);
    preview_column->addWidget(
        styled_label(QStringLiteral("效果预览"), QStringLiteral("color: #967873; font-size: 12px;"), this));
    m_preview = new HiDpiMovieLabel(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setFixedSize(216, 216);
    m_preview->setRenderSize(QSize(180, 180));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setStyleSheet(
        QStringLiteral("background: #FFFDFC; border: 1px solid #EEDDD7; border-radius: 10px;"
                       " color: #8C7A77; font-size: 13px;"));
    m_destination = styled_label(QString(), QStringLiteral("color: #514543; font-size: 12px;"), this);
    m_destination->setObjectName(QStringLiteral("destination"));
    m_caption = styled_label(QString(), QStringLiteral("color: #C8433B; font-size: 12px;"), this);
    m_caption->setObjectName(QStringLiteral("previewCaption"));
    for (QLabel *label : {m_destination, m_caption}) {
        label->setFixedWidth(216);
        label->setAlignment(Qt::AlignCenter);
    }
    preview_column->addWidget(m_preview);
    preview_column->addWidget(m_destination);
    preview_column->addWidget(m_caption);
    preview_column->addStretch(1);
    work->addLayout(preview_column);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("choiceTabs"));
    m_tabs->setFixedWidth(TAB_WIDTH);
    m_recommendations = new StateAnimationRecommendations(m_tabs);
    m_recommendations->setObjectName(QStringLiteral("recommendations"));
    connect(m_recommendations, &StateAnimationRecommendations::chosen, this, &StateAnimationDialog::choose);
    // The tab order is relied on elsewhere by number: 0 is the recommendations, 1 the search page.
    m_tabs->addTab(m_recommendations, QStringLiteral("精选表情"));
    m_tabs->addTab(build_search_page(), QStringLiteral("搜索素材库"));
    if (guest())
        m_tabs->setTabToolTip(1, QStringLiteral("登录后可搜索更多状态表情"));
    // Guests get no picker, so the fixed height stands in and the dialog is laid out alike for
    // both.
    const int search_height = m_picker ? m_picker->height() : SEARCH_HEIGHT;
    m_tabs->setFixedHeight(search_height + m_tabs->tabBar()->sizeHint().height() + 10);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Focus is requested from the event loop, after the tab switch has finished and the page
        // is showing.
        if (index == 1 && m_picker)
            QTimer::singleShot(0, m_picker, &ReactionPickerMenu::focus_search);
    });
    work->addWidget(m_tabs, 0, Qt::AlignTop);
    work->addStretch(1);
    right->addLayout(work);
    body->addLayout(right, 1);
    outer->addLayout(body, 1);

    m_feedback = styled_label(QString(), QStringLiteral("color: #967873; font-size: 12px;"), this);
    m_feedback->setObjectName(QStringLiteral("feedback"));
    m_feedback->setFixedHeight(24);
    m_feedback->setWordWrap(true);
    keep_space_when_hidden(m_feedback);
    m_feedback->hide();
    outer->addWidget(m_feedback);

    auto *footer = new QHBoxLayout;
    m_reset = new KezuPushButton(QStringLiteral("恢复默认"), this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_reset->setIcon(kezu_icon(QStringLiteral("refresh-cw")));
    m_delete = new KezuPushButton(QStringLiteral("删除状态"), this);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->hide();
    m_close = new KezuPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("closeButton"));
    auto *primary = new KezuPushButton(QStringLiteral("保存表情"), this);
    primary->set_primary(true);
    primary->setIcon(kezu_icon(QStringLiteral("download"), IconTone::white));
    primary->setMinimumSize(110, 38);
    m_save = primary;
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setToolTip(QStringLiteral("保存这项配置，不切换当前状态"));
    m_save_and_activate = new KezuPushButton(QStringLiteral("保存并设为当前"), this);
    m_save_and_activate->setObjectName(QStringLiteral("saveAndActivateButton"));
    m_save_and_activate->setToolTip(QStringLiteral("保存所选动画，并立即同步当前状态给 TA"));
    keep_space_when_hidden(m_save_and_activate);
    m_save_and_activate->hide();
    for (QPushButton *button : {m_reset, m_close, m_save, m_save_and_activate})
        button->setMinimumHeight(38);
    connect(m_reset, &QPushButton::clicked, this, &StateAnimationDialog::reset_to_default);
    connect(m_delete, &QPushButton::clicked, this, &StateAnimationDialog::ask_delete);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    // Both buttons share one path: the first stores the animation, the second also asks for the
    // state to become the current status.
    connect(m_save, &QPushButton::clicked, this, [this] { save(false); });
    connect(m_save_and_activate, &QPushButton::clicked, this, [this] { save(true); });
    footer->addWidget(m_reset);
    footer->addWidget(m_delete);
    footer->addStretch(1);
    footer->addWidget(m_close);
    footer->addWidget(m_save);
    footer->addWidget(m_save_and_activate);
    outer->addLayout(footer);
}

QWidget *StateAnimationDialog::build_search_page() {
    auto *page = new QWidget(m_tabs);
    auto *layout = new QVBoxLayout(page);
    // For a guest the method ends in this branch and m_picker is never created, which is why its
    // users test it for null.
    if (guest()) {
        layout->addStretch(1);
        auto *prompt = styled_label(QStringLiteral("登录后，可搜索更多喜欢的状态表情"),
                                    QStringLiteral("color: #8C7A77; font-size: 13px;"), page);
        prompt->setObjectName(QStringLiteral("loginPrompt"));
        prompt->setAlignment(Qt::AlignCenter);
        auto *login = new KezuPushButton(QStringLiteral("去登录"), page);
        login->setObjectName(QStringLiteral("loginButton"));
        login->setIcon(kezu_icon(QStringLiteral("user-round")));
        login->setFixedSize(130, 38);
        connect(login, &QPushButton::clicked, this, [this] {
            // The dialog is closed before the signal goes out, so the login window does not open
            // beneath it.
            close();
            emit login_requested();
        });
        layout->addWidget(prompt);
        layout->addSpacing(12);
        layout->addWidget(login, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        return page;
    }
    layout->setContentsMargins(0, 0, 0, 0);
    ReactionMatcher *matcher = &m_matcher;
    m_picker = new ReactionPickerMenu(
        [gate = m_gate, matcher](const ReactionRequest &request, const ReactionPickerMenu::Progress &progress,
                                 std::stop_token stop) {
            QString role;
            {
                QMutexLocker locker(&gate->lock);
                if (gate->closed || !gate->loaded)
                    return ReactionPage{};
                role = gate->role;
                // Counted under the lock that covered the check of `closed`. Were the lock dropped
                // in between, the destructor could see 0 and finish while this call was about to
                // use the matcher.
                ++gate->running;
            }
            ReactionPage page;
            try {
                const QString text = request.query.trimmed();
                // A blank search box still needs something to look for, so a stock word replaces
                // it and the page opens with results.
                ReactionPageQuery query{text.isEmpty() ? QStringLiteral("可爱") : text, role, request.page,
                                        ReactionPage::PAGE_SIZE, true};
                query.stop = std::move(stop);
                std::function<void(const Json &)> on_progress;
                if (progress)
                    on_progress = [progress](const Json &partial) {
                        progress(ReactionPage::from_json(partial));
                    };
                page = ReactionPage::from_json(matcher->find_reaction_page(query, on_progress));
            } catch (const std::exception &) {
                page = ReactionPage{};
                page.failure = ReactionPageFailure::request_failed;
            }
            QMutexLocker locker(&gate->lock);
            --gate->running;
            gate->idle.wakeAll();
            return page;
        },
        page, true, false);
    m_picker->setObjectName(QStringLiteral("statePicker"));
    m_picker->setFixedSize(TAB_WIDTH, SEARCH_HEIGHT);
    m_picker->search_input()->setPlaceholderText(QStringLiteral("搜索摸鱼、开心、发呆…"));
    // The picker reports a bare reaction id; the prefix tells it apart from built-in ids in
    // m_choice and in the saved overrides.
    connect(m_picker, &ReactionPickerMenu::selected, this, [this](const QString &reaction_id) {
        choose(REACTION_CHOICE_PREFIX + reaction_id);
        set_feedback(QStringLiteral("已选自定义表情"));
    });
    layout->addWidget(m_picker);
    return page;
}

// Takes effect when the next result arrives and no saved state is being edited; it does not move
// the present selection. An empty key means idle.
void StateAnimationDialog::set_preferred_state(const QString &key) {
    m_preferred_state = key.isEmpty() ? QStringLiteral("idle") : key;
}

void StateAnimationDialog::reload() {
    start_request({});
}

// Ends the dialog's working life while it may still exist: new requests are refused and a result
// still on its way is dropped. Clearing `loaded` makes later searches return empty pages.
void StateAnimationDialog::invalidate() {
    m_active = false;
    {
        QMutexLocker locker(&m_gate->lock);
        m_gate->loaded = false;
    }
    if (m_confirm)
        m_confirm->close();
    close();
}

void StateAnimationDialog::start_request(const StateAnimationRequest &request) {
    // One request at a time: a second would work from a configuration the first is about to
    // replace.
    if (m_request || !m_active)
        return;
    if (m_guest) {
        // The first request starts from the overrides given to the constructor, later ones from
        // the configuration on screen, which already contains the guest's earlier changes.
        const StateAnimationConfiguration base =
            m_configuration ? *m_configuration
                            : StateAnimationConfiguration::for_guest(m_guest->role, m_guest->overrides);
        if (request.kind == StateAnimationRequest::Kind::load) {
            // There is nothing to fetch for a guest; loading rebuilds the configuration from the
            // overrides held and thereby drops an unsaved choice.
            handle_result(StateAnimationConfiguration::for_guest(base.role, base.overrides), false);
        } else if (request.kind == StateAnimationRequest::Kind::set_state) {
            const std::optional<StateAnimationConfiguration> changed =
                base.with_guest_choice(request.state, request.animation_id);
            if (!changed) {
                set_feedback(QStringLiteral("请选择内置状态表情"));
                return;
            }
            handle_result(*changed, true);
        } else {
            set_feedback(QStringLiteral("登录后就能创建自己的状态啦"));
        }
        update_enabled();
        return;
    }
    set_feedback(request.kind == StateAnimationRequest::Kind::load ? QStringLiteral("正在读取配置…")
                                                                   : QStringLiteral("正在保存…"));
    // The work gets its own copies of the token and the request, so nothing the user does
    // meanwhile can alter them. The handle in m_request marks the dialog busy until finish_request
    // clears it.
    m_request = run_in_background(
        this, this,
        [api = &m_api, token = m_token, request] {
            return perform_state_animation_request(*api, token, request);
        },
        [this, request](const StateAnimationOutcome &outcome) { finish_request(request, outcome); });
    // Called after m_request is set, as that is what disables the editing controls.
    update_enabled();
}

void StateAnimationDialog::finish_request(const StateAnimationRequest &request,
                                          const StateAnimationOutcome &outcome) {
    // Cleared before anything else: the steps below recompute which controls are enabled, and a
    // listener to configuration_changed may want to start another request.
    m_request.clear();
    // The dialog was invalidated while the request ran, so its result no longer applies.
    if (!m_active)
        return;
    if (outcome.configuration) {
        handle_result(*outcome.configuration, request.saves());
        // Replaces the text handle_result has just set, which speaks of saving.
        if (request.kind == StateAnimationRequest::Kind::delete_custom)
            set_feedback(QStringLiteral("已删除这个状态"));
    } else {
        // On failure the configuration, the selection and the unsaved choice all stay, so the user
        // can try again.
        set_feedback(QStringLiteral("暂时无法更新：") + outcome.failure);
    }
    update_enabled();
}

void StateAnimationDialog::handle_result(const StateAnimationConfiguration &configuration, bool saved) {
    if (!m_active)
        return;
    // Keeps the state being edited across a reload. With nothing selected yet, or with the unsaved
    // new row, it falls back to the preferred state.
    QString select =
        m_current_key.isEmpty() || m_current_key == NEW_STATUS_KEY ? m_preferred_state : m_current_key;
    // A new status receives its real key from the server. The answer's saved_state names it
    // directly; failing that, a non-empty active status is used, so "custom_…" selects
    // "status_custom_…".
    if (saved && m_current_key == NEW_STATUS_KEY) {
        if (configuration.saved_state)
            select = *configuration.saved_state;
        else if (configuration.active_status && !configuration.active_status->isEmpty())
            select = STATUS_PREFIX + *configuration.active_status;
    }
    // Must be stored before the list is rebuilt, because show_state and its helpers read from it.
    m_configuration = configuration;
    {
        QMutexLocker locker(&m_gate->lock);
        m_gate->loaded = true;
        m_gate->role = skin_text(configuration.role);
    }
    m_identity->setText(role_name() + (guest() ? QStringLiteral(" · 游客体验，仅保存在本机")
                                               : QStringLiteral(" · 我的角色")));
    rebuild_state_list(select);
    // Set after the rebuild, once the new state is on screen; a plain load clears the progress
    // text instead.
    if (saved)
        set_feedback(configuration.activated ? QStringLiteral("已保存，并设为当前状态")
                                             : QStringLiteral("已保存，当前状态未切换"));
    else
        set_feedback(QString());
    // Sent after loads as well as saves, and last, so that listeners find the dialog already up to
    // date.
    emit configuration_changed(configuration);
}

void StateAnimationDialog::rebuild_state_list(const QString &select_key) {
    // Emptying and refilling the list would report passing selections, each loading a preview.
    // With signals blocked, show_state runs once at the end, even when the selected row has not
    // changed.
    m_state_list->blockSignals(true);
    m_state_list->clear();
    // The first row is the fallback when the wanted key is no longer listed, as after deleting the
    // selected status. The unsaved new row is not part of the configuration and disappears here.
    int selected = 0;
    for (const StateAnimationState &state : m_configuration->states) {
        auto *item = new QListWidgetItem(
            is_custom_state_key(state.key) ? isolated_text(state.label) : state.label, m_state_list);
        item->setData(Qt::UserRole, state.key);
        if (state.key == select_key)
            selected = m_state_list->count() - 1;
    }
    resize_state_list();
    if (m_state_list->count() > 0)
        m_state_list->setCurrentRow(selected);
    m_state_list->blockSignals(false);
    if (QListWidgetItem *item = m_state_list->currentItem())
        show_state(item->data(Qt::UserRole).toString());
}

void StateAnimationDialog::resize_state_list() {
    const int rows = m_state_list->count();
    const int hint = rows > 0 ? m_state_list->sizeHintForRow(0) : 0;
    const int row_height = std::max(MIN_ROW_HEIGHT, hint);
    // Fits the list to its rows, between one and eight. With a size hint below 34, three rows give
    // 3 * 34 + 4 = 106 pixels, and ten rows give 8 * 34 + 4 = 276. An empty list keeps the height
    // of one row.
    m_state_list->setFixedHeight(std::min(MAX_SHOWN_ROWS, std::max(1, rows)) * row_height + 4);
}

// Switches the editor to one state. Name and choice are read afresh from the configuration, so
// unsaved edits of the previous state are lost. m_current_key is set first because the helpers
// called below depend on it.
void StateAnimationDialog::show_state(const QString &key) {
    if (!m_configuration)
        return;
    m_current_key = key;
    const bool custom = is_custom(key);
    m_name->setVisible(custom);
    m_name->setText(key == NEW_STATUS_KEY ? QString() : custom ? state_label(key) : QString());
    m_delete->setVisible(is_saved_custom(key));
    m_reset->setVisible(!custom);
    const QString label = key == NEW_STATUS_KEY ? NEW_STATUS_LABEL : state_label(key);
    const QString shown = custom ? isolated_text(label) : label;
    m_editing_title->setText(QStringLiteral("编辑 · ") + shown);
    m_caption->setText(shown);
    m_save->setText(custom ? QStringLiteral("保存状态") : QStringLiteral("保存表情"));
    // Idle and typing are not statuses, so they cannot be made current; a guest has no status to
    // synchronise.
    m_save_and_activate->setVisible(!guest() && (custom || key.startsWith(STATUS_PREFIX)));
    // Empty when the state has no override, which the rest of the dialog reads as "use the
    // default".
    m_choice = m_configuration->overrides.value(key);
    if (guest() && !m_configuration->has_option(m_choice))
        m_choice.clear();
    // Custom statuses open on the search page because the local recommendations list only built-in
    // states, so their first tab would be empty. A state that already uses a reaction opens there
    // too.
    m_tabs->setCurrentIndex(custom || m_choice.startsWith(REACTION_CHOICE_PREFIX) ? 1 : 0);
    if (guest())
        m_destination->setText(QStringLiteral("我的桌宠预览"));
    else if (key == QLatin1String("typing"))
        m_destination->setText(QStringLiteral("我的打字表情"));
    else
        m_destination->setText(QStringLiteral("TA 桌面上的") + role_name());
    show_recommendations();
    show_preview();
    update_enabled();
}

void StateAnimationDialog::show_recommendations() {
    QList<StateAnimationRecommendations::Entry> entries;
    const QString role = skin_text(m_configuration->role);
    // Taken from the local catalog, not from the configuration's options: its entries say which
    // states they suit, while options read from the server carry no states.
    for (const StateAnimationChoice &choice : state_animation_choices(role)) {
        if (!choice.states.contains(m_current_key))
            continue;
        const QString path = resolved_path(choice.id, false);
        // An animation whose file cannot be resolved is left out rather than offered as an empty
        // tile.
        if (!path.isEmpty())
            entries.append({choice.id, choice.label, path});
    }
    m_recommendations->show_entries(entries);
}

void StateAnimationDialog::release_preview() {
    // The label lets go of the movie before it is deleted, so it never holds a pointer to a
    // destroyed one.
    m_preview->setMovie(nullptr);
    if (m_preview_movie) {
        m_preview_movie->stop();
        delete m_preview_movie;
        m_preview_movie = nullptr;
    }
}

void StateAnimationDialog::show_preview() {
    release_preview();
    // A new status has no default to fall back on, so until something is picked there is nothing
    // to resolve or mark.
    if (m_current_key == NEW_STATUS_KEY && m_choice.isEmpty()) {
        m_recommendations->check(QString());
        m_preview->setText(QStringLiteral("待选择"));
        return;
    }
    // Without an own choice the default is marked in the list, so the user sees what is in effect.
    m_recommendations->check(m_choice.isEmpty() ? default_id(m_current_key) : m_choice);
    // An empty choice is resolved through the state key, as the state's general animation;
    // otherwise the chosen id itself is looked up.
    const QString path =
        m_choice.isEmpty() ? resolved_path(m_current_key, true) : resolved_path(m_choice, false);
    QMovie *movie = path.isEmpty() ? nullptr : animation_movie(path, this);
    if (!movie || !movie->isValid()) {
        // Deleted at once: as a child of the dialog an unusable movie would otherwise pile up
        // until the dialog closes. Deleting null is harmless.
        delete movie;
        m_preview->setText(QStringLiteral("此表情暂时无法预览"));
        return;
    }
    m_preview->setText(QString());
    m_preview_movie = movie;
    m_preview->setMovie(movie);
    // While the dialog is hidden the movie stays stopped, and showEvent starts it later.
    if (isVisible())
        movie->start();
}

// Gives a file path for a state key (`generic_state` true) or an animation id. No match and a
// failed lookup both give an empty text, so callers have one case to handle. A relative path is
// taken as lying under the asset directory.
QString StateAnimationDialog::resolved_path(const QString &id, bool generic_state) const {
    const QString role = skin_text(m_configuration->role);
    try {
        const ReactionMatch match = generic_state ? m_matcher.match_state(id, role)
                                                  : m_matcher.match_builtin_state_animation(id, role);
        if (match.file_path.isEmpty())
            return {};
        return QFileInfo(match.file_path).isAbsolute() ? match.file_path : asset_path(match.file_path);
    } catch (const std::exception &) {
        return {};
    }
}

void StateAnimationDialog::choose(const QString &id) {
    if (!m_configuration || m_current_key.isEmpty())
        return;
    // An empty id means the default. Other ids must be among the options or, for an account, be
    // the reaction prefix followed by something; the bare prefix is refused. An unknown id leaves
    // the present choice as it is.
    const bool known =
        id.isEmpty() || m_configuration->has_option(id) ||
        (!guest() && id.startsWith(REACTION_CHOICE_PREFIX) && id.size() > REACTION_CHOICE_PREFIX.size());
    if (!known)
        return;
    // Held only in the dialog until save() sends it; selecting another state discards it.
    m_choice = id;
    show_preview();
}

void StateAnimationDialog::add_custom_status() {
    if (!m_configuration || m_request)
        return;
    if (guest()) {
        set_feedback(QStringLiteral("登录后就能创建自己的状态啦"));
        m_tabs->setCurrentIndex(1);
        return;
    }
    if (m_configuration->custom_statuses.size() >= MAX_CUSTOM_STATUSES) {
        set_feedback(QStringLiteral("已经有 8 个自定义状态啦，可以先编辑或删除一个"));
        return;
    }
    // There is at most one unsaved row. Pressing the button again returns to it instead of adding
    // another.
    for (int row = 0; row < m_state_list->count(); ++row) {
        if (m_state_list->item(row)->data(Qt::UserRole).toString() == NEW_STATUS_KEY) {
            m_state_list->setCurrentRow(row);
            m_name->setFocus();
            return;
        }
    }
    auto *item = new QListWidgetItem(NEW_STATUS_LABEL, m_state_list);
    // The key has to be set before the row becomes current, since the selection handler reads it
    // and calls show_state during setCurrentItem. That also makes the name field visible before it
    // gets the focus.
    item->setData(Qt::UserRole, NEW_STATUS_KEY);
    resize_state_list();
    m_state_list->setCurrentItem(item);
    m_state_list->scrollToItem(item);
    m_name->setFocus();
}

void StateAnimationDialog::save(bool activate) {
    if (!m_configuration || m_request || m_current_key.isEmpty())
        return;
    const QString key = m_current_key;
    StateAnimationRequest request;
    // A custom status needs both a valid name and an animation, because it has no built-in look to
    // fall back on. Both are checked here, so an incomplete one is explained without a request.
    if (is_custom(key)) {
        const QString name = m_name->text().trimmed();
        if (const std::optional<QString> problem = custom_status_name_problem(name)) {
            set_feedback(*problem);
            return;
        }
        if (m_choice.isEmpty()) {
            set_feedback(QStringLiteral("先填状态名称，再挑一张喜欢的表情吧"));
            return;
        }
        request.kind = StateAnimationRequest::Kind::save_custom;
        // An empty code asks for a new status. For an existing one the "status_" prefix is cut
        // off, so "status_custom_…" is sent as "custom_…".
        request.code = key == NEW_STATUS_KEY ? QString() : key.mid(STATUS_PREFIX.size());
        request.label = name;
        request.animation_id = m_choice;
        request.activate = activate;
    } else if (activate) {
        if (!key.startsWith(STATUS_PREFIX))
            return;
        // Making a state current needs a definite animation, so the default's id is filled in. The
        // plain save below sends an empty id instead, which removes the override.
        const QString id = m_choice.isEmpty() ? default_id(key) : m_choice;
        if (id.isEmpty()) {
            set_feedback(QStringLiteral("先挑一张表情吧"));
            return;
        }
        request.kind = StateAnimationRequest::Kind::set_state;
        request.state = key;
        request.animation_id = id;
        request.activate = true;
    } else {
        request.kind = StateAnimationRequest::Kind::set_state;
        request.state = key;
        request.animation_id = m_choice;
    }
    start_request(request);
}

void StateAnimationDialog::reset_to_default() {
    if (!m_configuration || m_request || m_current_key.isEmpty() || is_custom(m_current_key))
        return;
    StateAnimationRequest request;
    request.kind = StateAnimationRequest::Kind::set_state;
    // The animation id is left empty, which stands for the default. The reset is sent at once and
    // does not wait for the save button.
    request.state = m_current_key;
    start_request(request);
}

void StateAnimationDialog::ask_delete() {
    if (!is_saved_custom(m_current_key) || m_request || m_confirm)
        return;
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("删除状态"),
                                QStringLiteral("删除这个状态？如果正在使用，将恢复默认状态。"),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box does not block, so the selection can change under it, for example when a result
    // arrives. The key is remembered, and the deletion goes ahead only if that state is still the
    // one being edited.
    const QString key = m_current_key;
    connect(box, &QMessageBox::finished, this, [this, key](int result) {
        if (result == QMessageBox::Yes && key == m_current_key)
            delete_confirmed();
    });
    m_confirm = box;
    box->open();
}

void StateAnimationDialog::delete_confirmed() {
    // Checked again because time has passed since the question was asked: another request may be
    // running, or the state may have gone from the configuration.
    if (!is_saved_custom(m_current_key) || m_request)
        return;
    StateAnimationRequest request;
    request.kind = StateAnimationRequest::Kind::delete_custom;
    request.code = m_current_key.mid(STATUS_PREFIX.size());
    start_request(request);
}

void StateAnimationDialog::set_feedback(const QString &text) {
    m_feedback->setText(text);
    // The line has a fixed height, so a long message may be cut; the tooltip holds the full text.
    m_feedback->setToolTip(text);
    m_feedback->setVisible(!text.isEmpty());
}

// Derives the enabled state from the request, the configuration and m_active together, so it has
// to be called after any of them changes.
void StateAnimationDialog::update_enabled() {
    const bool running = !m_request.isNull();
    const bool ready = m_configuration.has_value() && !running && m_active;
    // Refresh does not need a configuration, so a failed first load can be repeated; the editing
    // controls stay disabled until one has arrived.
    m_refresh->setEnabled(!running);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_state_list, m_save, m_reset, m_tabs, m_add,
                                                            m_name, m_delete, m_save_and_activate})
        widget->setEnabled(ready);
}

// Includes the unsaved new row, which is edited with the same fields as a saved custom status.
bool StateAnimationDialog::is_custom(const QString &key) const {
    return key == NEW_STATUS_KEY || key.startsWith(QStringLiteral("status_custom_"));
}

bool StateAnimationDialog::is_saved_custom(const QString &key) const {
    // Deletion needs a status the server knows, so the key must also be found in the present
    // configuration.
    return key != NEW_STATUS_KEY && is_custom(key) && m_configuration && m_configuration->state(key);
}

QString StateAnimationDialog::state_label(const QString &key) const {
    const StateAnimationState *state = m_configuration ? m_configuration->state(key) : nullptr;
    return state ? state->label : QString();
}

QString StateAnimationDialog::default_id(const QString &key) const {
    const StateAnimationState *state = m_configuration ? m_configuration->state(key) : nullptr;
    return state ? state->default_id : QString();
}

QString StateAnimationDialog::role_name() const {
    // Before a configuration has arrived this answers with the name for the brown skin.
    return m_configuration && m_configuration->role == Skin::white ? QStringLiteral("一二")
                                                                   : QStringLiteral("布布");
}

// The counterpart of show_preview, which prepares a movie but does not start it while the dialog
// is hidden.
void StateAnimationDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (m_preview_movie)
        m_preview_movie->start();
    m_recommendations->pause(false);
}

// Stops the preview and pauses the recommendations, so a hidden dialog spends no time decoding
// frames.
void StateAnimationDialog::hideEvent(QHideEvent *event) {
    if (m_preview_movie)
        m_preview_movie->stop();
    m_recommendations->pause(true);
    QDialog::hideEvent(event);
}

} // namespace lintor
