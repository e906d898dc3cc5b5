#pragma once

#include "windows/chat_entry.h"
#include "windows/chat_reference.h"
#include "windows/chat_row_record.h"
#include "windows/message_row.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QListWidget>
#include <QSet>
#include <QTimer>

#include <optional>

class QToolButton;

namespace lintor {

// The conversation list of the chat page ("chatMessages"): message rows, time separators and
// folded runs of events, appended in arrival order and never removed. A message row is rebuilt,
// never edited, when its status, picture, reference or the avatars change; only that row's
// widget is replaced. Layout requests made within one turn of the event loop lead to one pass.
class ChatTimeline : public QListWidget {
    Q_OBJECT

public:
    static constexpr int SEPARATOR_HEIGHT = 28;
    static constexpr int GROUP_SUMMARY_HEIGHT = 32;
    // A list view pads each side of an item by its spacing: 8 px between rows.
    static constexpr int ROW_SPACING = 4;

    // What a list item stands for (kept under ROW_KIND_ROLE).
    enum class RowKind { message, separator, group_summary };
    static constexpr int ROW_KIND_ROLE = Qt::UserRole;
    static constexpr int MESSAGE_ID_ROLE = Qt::UserRole + 1;

    explicit ChatTimeline(QWidget *parent = nullptr);

    void add_message(const ChatEntry &entry);
    // The same for many entries at once, laid out once at the end.
    void add_messages(const QList<ChatEntry> &entries);
    void update_message_status(const QString &message_id, MessageStatus status);
    void set_message_image(const QString &message_id, const QString &image_path);
    void set_message_reply(const QString &message_id, const ChatReference &reply);
    void set_reaction_loading(const QString &message_id, bool loading);

    void set_own_user_id(std::optional<qint64> id) { m_own_user_id = id; }
    std::optional<qint64> own_user_id() const { return m_own_user_id; }
    // New avatars rebuild every message row.
    void set_avatar_icons(const QIcon &own, const QIcon &partner);

    bool has_message(const QString &message_id) const { return m_rows.contains(message_id); }
    // Message ids and records in list order.
    QStringList message_ids() const;
    QList<ChatRowRecord> records() const;
    std::optional<ChatRowRecord> record(const QString &message_id) const;
    MessageRow *row_widget(const QString &message_id) const;

    int event_group_count() const { return int(m_groups.size()); }
    QToolButton *event_group_toggle(int index) const;
    bool event_group_expanded(int index) const;
    void toggle_event_group(int index);

    // While active (the page is shown), reactions on screen play; when not, all pause.
    void set_playback_active(bool active);
    // Queues one layout pass for this turn of the event loop; `follow` keeps the latest row in
    // view (so does a list already scrolled to its end).
    void request_layout(bool follow);

signals:
    void message_added();
    void image_attachment_requested(const QString &content);
    void file_open_requested(const QString &content);
    void link_open_requested(const QString &url);
    void file_action_requested(const QString &content, const QString &action);
    void reaction_open_requested(const QString &message_id, const QString &content);
    void reaction_preview_requested(const QString &path, const QString &content);
    void reference_requested(const QString &message_id);
    void retry_requested(const QString &message_id, const QString &content);
    void own_avatar_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct EventGroup {
        QListWidgetItem *summary = nullptr;
        QToolButton *toggle = nullptr;
        QList<QListWidgetItem *> rows;
        bool expanded = false;
    };

    void run_separator_test(const QString &time_text);
    void start_event_group();
    void refresh_group(int index);
    void build_row(QListWidgetItem *item);
    void rebuild_row(const QString &message_id);
    void wire_row(MessageRow *row);
    void size_row(QListWidgetItem *item);
    void update_row_playback(QListWidgetItem *item);
    void layout_pass();
    void update_playback();
    void retry_if_failed(const QString &message_id);
    // Rows are as wide as the viewport less the spacing on both sides; they are sized for that.
    int row_width() const;
    MessageRowContext row_context() const;

    QHash<QString, QListWidgetItem *> m_rows;
    // The rows showing an animated reaction: the only ones scrolling can start or stop.
    QSet<QListWidgetItem *> m_reaction_rows;
    QHash<QString, ChatRowRecord> m_records;
    QHash<QString, ChatReference> m_replies;
    QHash<QString, QString> m_times;
    QList<EventGroup> m_groups;
    int m_active_group = -1;
    std::optional<QDateTime> m_last_separator_time;
    std::optional<qint64> m_own_user_id;
    QIcon m_own_avatar;
    QIcon m_partner_avatar;
    QTimer m_layout_timer;
    int m_sized_width = -1; // the row width every row was last sized for
    bool m_layout_deferred = false;
    bool m_follow = false;
    bool m_playback_active = false;
};

} // namespace lintor
