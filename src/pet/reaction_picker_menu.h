#pragma once

#include "common/account_state.h"
#include "reactions/reaction_page.h"
#include "reactions/reaction_page_loader.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QTimer;
class QToolButton;

namespace lintor {

class FrameClock;
class ReactionHoverPreview;
class ReactionSearchInput;
class ScreenshotActivity;

// The panel in which the user finds a reaction: a search field, two rows of four animated tiles
// and a pager; with releases enabled also the tabs "常用", "收藏" and "今日上新".
//
// Pages come from a provider run by a ReactionPageLoader off the GUI thread (never waited for);
// it may deliver a page several times while its files download, and tiles that already play are
// kept when a delivery only makes others ready. A new search, and hiding, stop the one before:
// its downloads end and nothing of it is shown.
//
// Signals: selected(id); closed() after every hide; releases_opened(release id);
// account_action_requested(); results_loaded(request, page) for each delivery of the current
// search, just before it is shown.
class ReactionPickerMenu : public QFrame {
    Q_OBJECT

public:
    using Provider = ReactionPageLoader::Provider;
    using Progress = ReactionPageLoader::Progress;

    static constexpr int PAGE_SIZE = ReactionPage::PAGE_SIZE;
    static constexpr int DEBOUNCE_MS = 180;

    explicit ReactionPickerMenu(Provider provider, QWidget *parent = nullptr, bool embedded = false,
                                bool select_on_enter = true);
    ~ReactionPickerMenu() override;

    // An empty provider also stops the search under way (its owner is going).
    void set_provider(Provider provider);
    // While a screenshot is being taken the floating picker stays open whatever is pressed.
    void set_screenshot_activity(const ScreenshotActivity *activity);
    // A press on `toggle` leaves the floating picker open: the button that opens and closes it
    // decides on its click, which would otherwise open again a picker its press just hid.
    void add_toggle(QWidget *toggle);
    void enable_releases();
    void enable_favorites(std::function<bool(const QString &)> lookup,
                          std::function<std::optional<bool>(const QString &)> toggle);
    void set_delivery_mode(AccountState mode);
    void set_release_unread(bool unread);
    // A search view falls back to the frequent one: only tabs can be selected.
    void select_view(ReactionView view);
    void popup(const QPoint &position);
    void focus_search();

    void queue_search(const QString &query);
    void start_search();
    void submit_search();
    void previous_page();
    void next_page();
    void toggle_favorite(const QString &reaction_id);
    void choose(const QString &reaction_id);

    const std::vector<ReactionItem> &current_results() const { return m_current_results; }
    // The shown item with this id, or null.
    const ReactionItem *shown_item(const QString &reaction_id) const;
    int current_page() const { return m_current_page; }
    int total_pages() const { return m_total_pages; }
    ReactionView browse_view() const { return m_browse_view; }
    bool release_mode() const { return m_release_mode; }
    QSize preferred_size() const;

    // For tests and renders.
    ReactionSearchInput *search_input() const { return m_search; }
    QLabel *message_label() const { return m_message; }
    QLabel *page_label() const { return m_page_label; }
    QLabel *hint_label() const { return m_hint; }
    QLabel *mode_label() const { return m_mode_label; }
    QToolButton *tab(ReactionView view) const;
    QList<QToolButton *> tiles() const { return m_tiles; }
    QLabel *release_dot() const { return m_release_dot; }

public slots:
    void apply_results(const lintor::ReactionRequest &request, const lintor::ReactionPage &page);

signals:
    void selected(const QString &reaction_id);
    void closed();
    void releases_opened(const QString &release_id);
    void account_action_requested();
    void results_loaded(const lintor::ReactionRequest &request, const lintor::ReactionPage &page);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QToolButton *add_tab(ReactionView view, const QString &title, QSize size, int position);
    void queue_request(const ReactionRequest &request);
    void apply_styles();
    void update_panel_size();
    void render_results(const std::vector<ReactionItem> &items, bool loading,
                        ReactionPageFailure failure = ReactionPageFailure::none, int invalid = 0);
    QToolButton *result_button(const ReactionItem &item);
    void clear_tiles();
    void update_pager(bool loading);
    void show_favorite_menu(QToolButton *tile, const QString &reaction_id);
    bool favorites_view() const;
    bool screenshot_active() const;
    bool inside_picker(QObject *object) const;

    ReactionPageLoader *m_loader = nullptr;
    QPointer<const ScreenshotActivity> m_screenshot;
    QList<QPointer<QWidget>> m_toggles;
    const bool m_embedded;
    const bool m_select_on_enter;

    QWidget *m_panel = nullptr;
    ReactionSearchInput *m_search = nullptr;
    QWidget *m_tabs_row = nullptr;
    QList<QToolButton *> m_tab_buttons; // each carries its view as the property "reaction_view"
    QLabel *m_search_results_label = nullptr;
    QLabel *m_release_dot = nullptr;
    QGridLayout *m_grid = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_pager = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QLabel *m_page_label = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_mode_bar = nullptr;
    QLabel *m_mode_label = nullptr;
    QToolButton *m_account_button = nullptr;
    // One clock for the tiles and the preview: a page of animations wakes the GUI thread once per
    // frame, not once per tile.
    FrameClock *m_clock = nullptr;
    ReactionHoverPreview *m_preview = nullptr;
    QTimer *m_debounce = nullptr;
    QList<QToolButton *> m_tiles;

    bool m_releases_enabled = false;
    ReactionView m_browse_view = ReactionView::frequent;
    bool m_release_mode = false;
    AccountState m_delivery_mode = AccountState::bound;
    std::function<bool(const QString &)> m_favorite_lookup;
    std::function<std::optional<bool>(const QString &)> m_favorite_toggle;
    ReactionRequest m_pending;
    // The request whose page is shown, once one arrived.
    std::optional<ReactionRequest> m_shown;
    int m_current_page = 1;
    int m_total_pages = 1;
    std::vector<ReactionItem> m_current_results;
    bool m_select_after_search = false;
    bool m_filter_installed = false;
};

} // namespace lintor
