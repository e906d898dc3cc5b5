#pragma once

#include "common/json.h"
#include "windows/avatar_search_provider.h"
#include "windows/chat_entry.h"
#include "windows/chat_reference.h"
#include "windows/chat_row_record.h"
#include "windows/reaction_preview_dialog.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QToolButton;

namespace lintor {

class ChatAvatars;
class ChatComposer;
class ChatTimeline;
class InlineTransferRow;

// How the avatar picker reports back to the page.
struct AvatarPickerHooks {
    std::function<void(const QString &choice)> selected;
    std::function<void()> reset_requested;
};
// Makes the avatar picker dialog (own skin, search function, parent, hooks). The page creates it
// once, on first use, and opens it window-modal on every click on the own avatar; nothing waits
// for it to close.
using AvatarPickerFactory = std::function<QDialog *(const QString &role, const AvatarSearchProvider &search,
                                                    QWidget *parent, const AvatarPickerHooks &hooks)>;

// The conversation view of a paired account ("chatRoot"): a header with the connection state and
// the own avatar, the message list, and the composer. It keeps no history, calls no server and
// writes no file (except a picture the user saves): the controller fills it, and everything the
// user asks for leaves as a signal.
class ChatPage : public QWidget {
    Q_OBJECT

public:
    explicit ChatPage(QWidget *parent = nullptr);
    ~ChatPage() override;

    // --- Messages -------------------------------------------------------------------------
    // Events ("action", "status", "presence") carry their display text as `content`.
    void add_message(const QString &message_id, const QString &content, bool own,
                     MessageStatus status = MessageStatus::Delivered,
                     const QString &content_type = QStringLiteral("text"), const QString &image_path = {},
                     const QString &time_text = {}, const std::optional<ChatReference> &reply = std::nullopt);
    void add_entry(const ChatEntry &entry);
    // Rows of the store's `messages` table, oldest first. A source without own user id takes the
    // page's.
    void add_history(const QList<QVariantMap> &rows, const ChatEntrySource &source);

    // Ids not on the page are ignored.
    void update_message_status(const QString &message_id, MessageStatus status);
    void set_message_image(const QString &message_id, const QString &image_path);
    void set_message_reply(const QString &message_id, const ChatReference &reply);
    void set_reaction_loading(const QString &message_id, bool loading);

    bool has_message(const QString &message_id) const;
    QStringList message_ids() const;
    std::optional<ChatRowRecord> message_record(const QString &message_id) const;
    QList<ChatRowRecord> message_records() const;

    // --- Reactions, uploads ---------------------------------------------------------------
    void open_reaction_preview(const QString &path, const QString &content);
    ReactionPreviewDialog *reaction_preview() const;
    // An inline upload row in the composer; feed it and settle it (see InlineTransferRow).
    InlineTransferRow *add_inline_transfer();

    // --- Composer and references ----------------------------------------------------------
    void set_sending_enabled(bool enabled);
    bool sending_enabled() const;
    void select_reference(const QString &message_id);
    void clear_reference();
    const std::optional<ChatReference> &pending_reference() const { return m_pending_reference; }

    // --- Session --------------------------------------------------------------------------
    void set_own_user_id(qint64 id);
    std::optional<qint64> own_user_id() const;
    // "已连接", "正在重连…" or "陪伴连接失败：" plus the detail.
    void set_connection_text(const QString &text);
    QString connection_text() const;
    // Off while an avatar upload runs.
    void set_profile_enabled(bool enabled);
    // `partner_skin` absent: the other of the two skins. Avatars are base64 picture files, decoded
    // off the GUI thread; absent, unreadable and not yet decoded ones show the skin's packaged
    // picture.
    void set_avatars(const QString &own_skin, const std::optional<QString> &partner_skin,
                     const std::optional<QString> &own_avatar, const std::optional<QString> &partner_avatar);
    QString own_skin() const { return m_own_skin; }
    QString partner_skin() const { return m_partner_skin; }
    // May be set at any time; searches already handed to the picker use the newest provider.
    void set_avatar_search_provider(AvatarSearchProvider provider);
    void set_avatar_picker_factory(AvatarPickerFactory factory) {
        m_avatar_picker_factory = std::move(factory);
    }
    void open_avatar_picker();

    ChatTimeline *timeline() const { return m_timeline; }
    ChatComposer *composer() const { return m_composer; }
    QLabel *empty_hint() const { return m_empty_hint; }
    QToolButton *profile_button() const { return m_profile_button; }
    ChatAvatars *avatars() const { return m_avatars; }

signals:
    void send_requested(const QString &text);
    void reply_send_requested(const QString &text, const QString &referenced_message_id);
    void retry_requested(const QString &message_id, const QString &content);
    void typing_changed(bool typing);
    void conversation_viewed();
    // The controller's wiring names it; pictures in bubbles go out as image_attachment_requested,
    // whose content also finds the sharp version of a thumbnail.
    void image_open_requested(const QString &path);
    void image_attachment_requested(const QString &content);
    void file_open_requested(const QString &content);
    void file_action_requested(const QString &content, const QString &action);
    // A web address in a bubble was clicked: the controller opens it in the browser.
    void link_open_requested(const QString &url);
    void reaction_open_requested(const QString &message_id, const QString &content);
    void image_paste_requested(const QImage &picture);
    void screenshot_requested();
    void reaction_picker_requested(const QPoint &anchor);
    void image_file_requested(const QString &path);
    void local_file_requested(const QString &path);
    void remote_image_requested(const QString &url);
    void link_requested(const QString &url);
    void avatar_selected(const QString &choice);
    void avatar_reset_requested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *build_header();
    void apply_avatar_icons();
    void on_text_submitted(const QString &text);
    void choose_image();
    void choose_file();
    void close_reaction_preview();

    ChatTimeline *m_timeline;
    ChatComposer *m_composer;
    QLabel *m_empty_hint;
    QLabel *m_status_label = nullptr;
    QToolButton *m_profile_button = nullptr;
    std::optional<ChatReference> m_pending_reference;
    QString m_own_skin = QStringLiteral("brown");
    QString m_partner_skin = QStringLiteral("white");
    ChatAvatars *m_avatars;
    // Shared with the search function the picker calls from its loader threads, so neither the
    // page's lifetime nor a provider set meanwhile can race with a running search.
    struct AvatarSearchSlot;
    std::shared_ptr<AvatarSearchSlot> m_avatar_search;
    AvatarPickerFactory m_avatar_picker_factory;
    QPointer<QDialog> m_avatar_picker;
    QPointer<ReactionPreviewDialog> m_preview;
};

} // namespace lintor
