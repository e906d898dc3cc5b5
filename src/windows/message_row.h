#pragma once

#include "windows/chat_reference.h"
#include "windows/chat_row_record.h"

#include <QIcon>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QToolButton;

namespace lintor {

class ChatFileLabel;
class ChatImageLabel;
class ChatReactionLabel;
class ChatTextLabel;

// What a row reads from its page when it is built.
struct MessageRowContext {
    int page_width = 0;
    std::optional<qint64> own_user_id;
    QIcon own_avatar;
    QIcon partner_avatar;
};

// One row of the chat list standing for a message, built once from its record: a new picture,
// reference or avatar means a new row; only an own bubble's delivery state changes in place.
// Events are a centred line; other kinds a bubble beside the sender's avatar, with the quoted
// image or file above the content and, for own messages, the delivery state below it.
class MessageRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int BUBBLE_MAX_WIDTH = 520;
    static constexpr int AVATAR_BUTTON_SIZE = 40;
    static constexpr int AVATAR_ICON_SIZE = 36;
    static constexpr int REFERENCE_ELIDE_WIDTH = 260;
    static constexpr int REACTION_MAXIMUM = 120;

    MessageRow(const ChatRowRecord &record, const std::optional<ChatReference> &reply,
               const MessageRowContext &context, QWidget *parent = nullptr);

    const ChatRowRecord &record() const { return m_record; }

    // Shows a new delivery state below an own bubble: the line goes when the message is delivered
    // and comes back for "sending" or "failed". Returns false for rows that show no state.
    bool set_status(MessageStatus status);

    // Fixes the width of a text bubble for a list `width` wide and returns the row's height.
    int fit_to_width(int width);

    // The parts the page wires after the build; null where the row has none.
    QLabel *event_label() const { return m_event_label; }
    // An event row's line, kept on one line while the page is wide enough for it.
    void set_event_text(const QString &text);
    QFrame *bubble() const { return m_bubble; }
    ChatTextLabel *text_label() const { return m_text_label; }
    QLabel *link_label() const { return m_link_label; }
    ChatImageLabel *image_label() const { return m_image_label; }
    ChatFileLabel *file_label() const { return m_file_label; }
    ChatReactionLabel *reaction_label() const { return m_reaction_label; }
    QToolButton *image_placeholder() const { return m_image_placeholder; }
    QToolButton *reaction_placeholder() const { return m_reaction_placeholder; }
    QToolButton *reference_strip() const { return m_reference_strip; }
    QLabel *status_label() const { return m_status_label; }
    QToolButton *avatar_button() const { return m_avatar_button; }

signals:
    // A picture, its placeholder or its menu entry was activated.
    void image_attachment_requested(const QString &content);
    void file_open_requested(const QString &content);
    void file_action_requested(const QString &content, const QString &action);
    // A web address in the bubble was clicked.
    void link_opened(const QString &url);
    // A picture's or file's "引用": quote this message.
    void reference_requested();
    // The reply strip was clicked: open what it quotes.
    void reference_opened(const QString &content_type, const QString &content);
    void reaction_preview_requested(const QString &path, const QString &content);
    void own_avatar_clicked();
    void double_clicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void build_event();
    void build_bubble(const std::optional<ChatReference> &reply, const MessageRowContext &context);
    void add_reference_strip(const ChatReference &reply, std::optional<qint64> own_user_id);
    QWidget *build_content();
    QWidget *build_reaction();
    QWidget *build_image();
    QWidget *build_file();
    QWidget *build_link();
    QToolButton *build_avatar(const QIcon &icon);
    void show_status();
    void fit_event_label(int page_width);

    ChatRowRecord m_record;
    int m_page_width = 0;
    // Layout passes re-size every row; a row already fitted to the same width answers at once.
    int m_fitted_width = -1;
    int m_event_line_width = 0;
    int m_fitted_height = 0;
    QLabel *m_event_label = nullptr;
    QFrame *m_bubble = nullptr;
    ChatTextLabel *m_text_label = nullptr;
    QLabel *m_link_label = nullptr;
    ChatImageLabel *m_image_label = nullptr;
    ChatFileLabel *m_file_label = nullptr;
    ChatReactionLabel *m_reaction_label = nullptr;
    QToolButton *m_image_placeholder = nullptr;
    QToolButton *m_reaction_placeholder = nullptr;
    QToolButton *m_reference_strip = nullptr;
    QLabel *m_status_label = nullptr;
    QToolButton *m_avatar_button = nullptr;
};

} // namespace lintor
