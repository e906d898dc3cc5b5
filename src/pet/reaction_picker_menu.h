#pragma once

#include "common/account_state.h"
#include "common/json.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QTimer;
class QToolButton;

namespace lintor {

class FrameClock;
class ReactionHoverPreview;
class ReactionSearchInput;

// The panel in which the user finds a reaction: a search field, two rows of four animated tiles
// and a pager; with releases enabled also the tabs "常用", "收藏" and "今日上新".
//
// Results come from a provider called on a background thread per search (never waited for);
// a progressive provider may deliver a page several times while its files download, and tiles
// that already play are kept when a delivery only makes others ready. Each delivery carries the
// search's request id; the GUI applies only the newest, and only while shown. Whatever the
// provider answers is read defensively: a result that is not a map or a list, items that are not
// maps or have no id, and more than 8 items give a shorter page or an empty one with a message.
//
// Signals: selected(id); closed() after every hide; releases_opened(release id);
// account_action_requested(); results_loaded(...) carries a delivery to the GUI thread.
class ReactionPickerMenu : public QFrame {
    Q_OBJECT

public:
    using Provider = std::function<Json(const QString &query, int page)>;
    using Progress = std::function<void(const Json &)>;
    using ProgressiveProvider = std::function<Json(const QString &query, int page, const Progress &progress)>;

    static constexpr int PAGE_SIZE = 8;
    static constexpr int DEBOUNCE_MS = 180;

    explicit ReactionPickerMenu(Provider provider, QWidget *parent = nullptr,
                                ProgressiveProvider progressive = {}, bool embedded = false,
                                bool select_on_enter = true);
    ~ReactionPickerMenu() override;

    void set_providers(Provider provider, ProgressiveProvider progressive = {});
    void enable_releases();
    void enable_favorites(std::function<bool(const QString &)> lookup,
                          std::function<std::optional<bool>(const QString &)> toggle);
    void set_delivery_mode(AccountState mode);
    void set_release_unread(bool unread);
    void select_view(const QString &title);
    void popup(const QPoint &position);
    void focus_search();

    void queue_search(const QString &query);
    void start_search();
    void submit_search();
    void previous_page();
    void next_page();
    void toggle_favorite(const QString &meme_id);
    void choose(const QString &meme_id);

    const Json &current_results() const { return m_current_results; }
    int current_page() const { return m_current_page; }
    int total_pages() const { return m_total_pages; }
    const QString &browse_view() const { return m_browse_view; }
    bool release_mode() const { return m_release_mode; }
    QSize preferred_size() const;

    // For tests and renders.
    ReactionSearchInput *search_input() const { return m_search; }
    QLabel *message_label() const { return m_message; }
    QLabel *page_label() const { return m_page_label; }
    QLabel *hint_label() const { return m_hint; }
    QLabel *mode_label() const { return m_mode_label; }
    QToolButton *tab(const QString &title) const;
    QList<QToolButton *> tiles() const { return m_tiles; }
    QLabel *release_dot() const { return m_release_dot; }

public slots:
    void apply_results(quint64 request_id, const QString &query, int page, const lintor::Json &results);

signals:
    void selected(const QString &meme_id);
    void closed();
    void releases_opened(const QString &release_id);
    void account_action_requested();
    void results_loaded(quint64 request_id, const QString &query, int page, const lintor::Json &results);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Outcome {
        Json items = Json::array();
        int pages = 1;
        bool request_failed = false;
        bool login_required = false;
        bool partial = false;
        int invalid = 0;
        QString release_title;
        std::optional<QString> release_id;
    };
    static Outcome read_results(const Json &results);

    void build();
    void apply_styles();
    void update_panel_size();
    void render_results(const Json &items, bool loading, bool request_failed, bool login_required,
                        int invalid);
    QToolButton *result_button(const Json &item);
    void clear_tiles();
    void update_pager(bool loading);
    void show_favorite_menu(QToolButton *tile, const QString &meme_id);
    bool favorites_view() const;
    bool default_view(const QString &query) const;
    bool inside_picker(QObject *object) const;

    Provider m_provider;
    ProgressiveProvider m_progressive;
    const bool m_embedded;
    const bool m_select_on_enter;

    QWidget *m_panel = nullptr;
    ReactionSearchInput *m_search = nullptr;
    QWidget *m_tabs_row = nullptr;
    QList<QToolButton *> m_tab_buttons;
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
    QString m_browse_view = QStringLiteral("常用");
    bool m_release_mode = false;
    AccountState m_delivery_mode = AccountState::bound;
    std::function<bool(const QString &)> m_favorite_lookup;
    std::function<std::optional<bool>(const QString &)> m_favorite_toggle;
    quint64 m_search_request = 0;
    QString m_pending_query;
    QString m_current_query;
    int m_current_page = 1;
    int m_total_pages = 1;
    Json m_current_results = Json::array();
    bool m_select_after_search = false;
    bool m_filter_installed = false;
    // Deliveries leave the loader threads through this relay, which outlives the picker while a
    // loader still holds it, so a late delivery never touches a destroyed picker.
    class Relay;
    std::shared_ptr<Relay> m_relay;
};

} // namespace lintor
