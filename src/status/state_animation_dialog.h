#pragma once

#include "common/skin.h"
#include "common/status_appearance.h"
#include "status/state_animation_configuration.h"
#include "status/state_animation_request.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QMessageBox;
class QMovie;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace lintor {

class ApiClient;
class HiDpiMovieLabel;
class KezuLineEdit;
class ReactionMatcher;
class ReactionPickerMenu;
class StateAnimationRecommendations;

// A guest's own animations, kept by the program in its settings.
struct GuestStateAnimations {
    Skin role = Skin::brown;
    StateAnimationOverrides overrides;
};

// "我的状态表情": the user chooses, for each state, the animation that stands for them (on the
// partner's desktop for being online and for the statuses, on their own pet for typing), and
// creates, renames and deletes up to MAX_CUSTOM_STATUSES custom statuses, each with its own name
// and animation; a status can be saved and made the current one in one step.
//
// Two modes. Signed in, the configuration lives on the server: every read and save runs on a
// thread of its own (one at a time) and comes back on the GUI thread. As a guest it is the
// overrides handed in, edited at once without any request; only the built-in animations can be
// chosen and no custom status made.
//
// The owner keeps one dialog per session token and applies what `configuration_changed` reports.
// After invalidate() the dialog is closed and inert: a result still under way is dropped and
// nothing more is emitted; the owner discards it once no request runs.
//
// Signals: configuration_changed(configuration) after every loaded or saved configuration;
// login_requested() when a guest asks to log in. GUI thread only.
class StateAnimationDialog : public QDialog {
    Q_OBJECT

public:
    // `guest` absent: the account mode, with `api` and the session `token`. `api` and `matcher`
    // must outlive the dialog.
    StateAnimationDialog(const ApiClient &api, QString token, ReactionMatcher &matcher,
                         std::optional<GuestStateAnimations> guest = std::nullopt, QWidget *parent = nullptr);
    ~StateAnimationDialog() override;

    // The state shown first once the configuration is loaded ("status_" + the current status, or
    // "idle").
    void set_preferred_state(const QString &key);
    void reload();
    void invalidate();

    bool active() const { return m_active; }
    bool guest() const { return m_guest.has_value(); }
    const QString &token() const { return m_token; }
    // The request under way, for an owner that must wait for it at shutdown; null when none.
    QThread *running_request() const { return m_request.data(); }
    const std::optional<StateAnimationConfiguration> &configuration() const { return m_configuration; }
    // The key of the state shown, the new-status placeholder included; empty before a load.
    QString current_state() const { return m_current_key; }
    // The chosen animation of the shown state; empty for "系统默认".
    QString current_choice() const { return m_choice; }

    // What the footer's buttons and the add button do.
    void add_custom_status();
    void save(bool activate);
    void reset_to_default();
    void ask_delete();
    // A choice in the selector: an id of the options or "meme:" + a reaction id; empty: default.
    void choose(const QString &id);

    // The key of a custom status being made and not yet saved.
    static const QString NEW_STATUS_KEY;

signals:
    void configuration_changed(const lintor::StateAnimationConfiguration &configuration);
    void login_requested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct SearchGate;

    void build();
    QWidget *build_search_page();
    void start_request(const StateAnimationRequest &request);
    void finish_request(const StateAnimationRequest &request, const StateAnimationOutcome &outcome);
    void handle_result(const StateAnimationConfiguration &configuration, bool saved);
    void rebuild_state_list(const QString &select_key);
    void resize_state_list();
    void show_state(const QString &key);
    void show_recommendations();
    void show_preview();
    void set_feedback(const QString &text);
    void update_enabled();
    void delete_confirmed();
    bool is_custom(const QString &key) const;
    bool is_saved_custom(const QString &key) const;
    QString state_label(const QString &key) const;
    QString role_name() const;
    QString default_id(const QString &key) const;
    QString resolved_path(const QString &id, bool generic_state) const;
    void release_preview();

    const ApiClient &m_api;
    const QString m_token;
    ReactionMatcher &m_matcher;
    const std::optional<GuestStateAnimations> m_guest;
    std::shared_ptr<SearchGate> m_gate;

    std::optional<StateAnimationConfiguration> m_configuration;
    QPointer<QThread> m_request;
    bool m_active = true;
    QString m_preferred_state = QStringLiteral("idle");
    QString m_current_key;
    QString m_choice;

    QLabel *m_identity = nullptr;
    QToolButton *m_refresh = nullptr;
    QListWidget *m_state_list = nullptr;
    QPushButton *m_add = nullptr;
    QLabel *m_editing_title = nullptr;
    KezuLineEdit *m_name = nullptr;
    HiDpiMovieLabel *m_preview = nullptr;
    QMovie *m_preview_movie = nullptr;
    QLabel *m_destination = nullptr;
    QLabel *m_caption = nullptr;
    QTabWidget *m_tabs = nullptr;
    StateAnimationRecommendations *m_recommendations = nullptr;
    ReactionPickerMenu *m_picker = nullptr;
    QLabel *m_feedback = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_save_and_activate = nullptr;
    QPointer<QMessageBox> m_confirm;
};

} // namespace lintor
