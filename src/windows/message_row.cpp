#include "windows/message_row.h"

#include "common/protocol.h"
#include "windows/chat_file_label.h"
#include "windows/chat_image_label.h"
#include "windows/chat_reaction_label.h"
#include "windows/chat_text_label.h"
#include "windows/chat_texts.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lintor {

namespace {

constexpr int PRESENCE_MAX_WIDTH = 420;
constexpr int PRESENCE_MIN_WIDTH = 180;
const QString OWN_LINK_COLOUR = QStringLiteral("#FFFFFF");
// An address inside white own text needs a tone of its own to read as a link.
const QString OWN_TEXT_LINK_COLOUR = QStringLiteral("#FFE9A6");

} // namespace

// The horizontal layout is installed before either builder runs, because both fetch it back
// through layout() and cast it to QHBoxLayout.
MessageRow::MessageRow(const ChatRowRecord &record, const std::optional<ChatReference> &reply,
                       const MessageRowContext &context, QWidget *parent)
    : QWidget(parent), m_record(record), m_page_width(context.page_width) {
    setObjectName(QStringLiteral("messageRow"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 2, 18, 2);
    layout->setSpacing(0);
    if (row_shape(record.content_type) == RowShape::event)
        build_event();
    else
        build_bubble(reply, context);
}

void MessageRow::build_event() {
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    m_event_label = new QLabel(this);
    m_event_label->setObjectName(QStringLiteral("conversationEvent"));
    m_event_label->setTextFormat(Qt::PlainText);
    m_event_label->setAlignment(Qt::AlignCenter);
    set_event_text(m_record.content);
    layout->addStretch();
    layout->addWidget(m_event_label);
    layout->addStretch();
}

void MessageRow::set_event_text(const QString &text) {
    if (!m_event_label)
        return;
    m_event_label->setText(text);
    // A word-wrapping label asks for a width by its own rule of thumb, well short of the line, and
    // the chip broke its time onto a second line. Its whole line (padding included, which the
    // style sheet sets at polish) is asked of the layout instead, up to what the page offers.
    m_event_label->ensurePolished();
    m_event_label->setWordWrap(false);
    m_event_line_width = m_event_label->sizeHint().width();
    m_event_label->setWordWrap(true);
    fit_event_label(m_page_width);
}

void MessageRow::fit_event_label(int page_width) {
    // Rows are built before the list has its final width; each layout pass fits them again.
    int widest = std::max(PRESENCE_MIN_WIDTH, page_width - 60);
    if (m_record.content_type == QLatin1String("presence"))
        widest = std::min(widest, PRESENCE_MAX_WIDTH);
    m_event_label->setMinimumWidth(std::min(widest, m_event_line_width));
    m_fitted_width = -1;
}

void MessageRow::build_bubble(const std::optional<ChatReference> &reply, const MessageRowContext &context) {
    const bool media = row_shape(m_record.content_type) == RowShape::media;
    m_bubble = new QFrame(this);
    m_bubble->setObjectName(
        media ? QStringLiteral("mediaMessageBubble")
              : (m_record.own ? QStringLiteral("ownMessageBubble") : QStringLiteral("partnerMessageBubble")));
    m_bubble->setMaximumWidth(BUBBLE_MAX_WIDTH);
    m_bubble->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    auto *column = new QVBoxLayout(m_bubble);
    if (media)
        column->setContentsMargins(0, 4, 0, 4);
    else
        column->setContentsMargins(14, 10, 14, 8);
    column->setSpacing(4);

    if (reply && reply->is_quotable())
        add_reference_strip(*reply, context.own_user_id);
    column->addWidget(build_content());
    // The style sheet whitens own text but cannot reach link colours, which would stay the
    // palette's blue on the red own bubble.
    if (m_record.own && !media) {
        if (m_link_label)
            m_link_label->setText(link_html(link_url(m_record.content), OWN_LINK_COLOUR));
        if (m_file_label)
            m_file_label->set_link_colour(OWN_LINK_COLOUR, IconTone::white);
        if (m_text_label)
            m_text_label->set_link_colour(OWN_TEXT_LINK_COLOUR);
    }

    if (m_record.own)
        show_status();

    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    if (m_record.own) {
        layout->addStretch();
        layout->addWidget(m_bubble);
        layout->addSpacing(8);
        m_avatar_button = build_avatar(context.own_avatar);
        m_avatar_button->setToolTip(QStringLiteral("设置我的头像"));
        m_avatar_button->setCursor(Qt::PointingHandCursor);
        connect(m_avatar_button, &QToolButton::clicked, this, &MessageRow::own_avatar_clicked);
        layout->addWidget(m_avatar_button, 0, Qt::AlignTop);
    } else {
        m_avatar_button = build_avatar(context.partner_avatar);
        layout->addWidget(m_avatar_button, 0, Qt::AlignTop);
        layout->addSpacing(8);
        layout->addWidget(m_bubble);
        layout->addStretch();
    }
}

void MessageRow::show_status() {
    const bool failed = m_record.status == MessageStatus::Failed;
    const QString name = failed ? QStringLiteral("failedMessageStatus") : QStringLiteral("messageStatus");
    // A new line per look: the style sheet reads a label's colours and padding once, when it is
    // first polished.
    if (m_status_label &&
        (m_record.status == MessageStatus::Delivered || m_status_label->objectName() != name)) {
        // Later: the double-click that retries a failure may still be on its way through it.
        m_bubble->layout()->removeWidget(m_status_label);
        m_status_label->hide();
        m_status_label->deleteLater();
        m_status_label = nullptr;
    }
    if (m_record.status == MessageStatus::Delivered || m_status_label)
        return;
    m_status_label = new QLabel(failed ? STATUS_FAILED_TEXT : STATUS_SENDING_TEXT, m_bubble);
    m_status_label->setObjectName(name);
    m_status_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    static_cast<QVBoxLayout *>(m_bubble->layout())->addWidget(m_status_label, 0, Qt::AlignRight);
    // A child added to a shown widget stays hidden, and out of the layout's sums, until shown.
    if (m_bubble->isVisible())
        m_status_label->show();
}

bool MessageRow::set_status(MessageStatus status) {
    if (!m_record.own || !m_bubble)
        return false;
    m_record.status = status;
    show_status();
    m_fitted_width = -1;
    return true;
}

void MessageRow::add_reference_strip(const ChatReference &reply, std::optional<qint64> own_user_id) {
    m_reference_strip = new QToolButton(m_bubble);
    m_reference_strip->setObjectName(QStringLiteral("messageReference"));
    m_reference_strip->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const QString text =
        (reply.points_to_own(own_user_id) ? QStringLiteral("我：") : QStringLiteral("TA：")) +
        reference_description(reply.content_type, reply.content);
    // The text is measured with a copy of the font set to 11 px, which leaves the button's own
    // font unchanged; text wider than REFERENCE_ELIDE_WIDTH ends in an ellipsis.
    QFont font = m_reference_strip->font();
    font.setPixelSize(11);
    m_reference_strip->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, REFERENCE_ELIDE_WIDTH));
    m_reference_strip->setToolTip(QStringLiteral("查看引用的图片或文件"));
    m_reference_strip->setCursor(Qt::PointingHandCursor);
    // Copied for the lambda, because reply is a reference that need not outlive the build while
    // the click comes later.
    const QString type = reply.content_type;
    const QString content = reply.content;
    connect(m_reference_strip, &QToolButton::clicked, this,
            [this, type, content] { emit reference_opened(type, content); });
    m_bubble->layout()->addWidget(m_reference_strip);
}

QWidget *MessageRow::build_content() {
    const QString &type = m_record.content_type;
    if (type == REACTION_CONTENT_TYPE)
        return build_reaction();
    if (type == QLatin1String("image"))
        return build_image();
    if (type == QLatin1String("file"))
        return build_file();
    if (type == QLatin1String("link"))
        return build_link();
    m_text_label = new ChatTextLabel(m_record.content, m_bubble);
    m_text_label->setObjectName(QStringLiteral("messageText"));
    connect(m_text_label, &ChatTextLabel::link_opened, this, &MessageRow::link_opened);
    return m_text_label;
}

QWidget *MessageRow::build_reaction() {
    if (!m_record.image_path.isEmpty() && QFileInfo(m_record.image_path).isFile()) {
        m_reaction_label =
            new ChatReactionLabel(m_record.image_path, m_record.content, REACTION_MAXIMUM, m_bubble);
        const QString path = m_record.image_path;
        connect(m_reaction_label, &ChatReactionLabel::clicked, this,
                [this, path](const QString &content) { emit reaction_preview_requested(path, content); });
        return m_reaction_label;
    }
    m_reaction_placeholder = new QToolButton(m_bubble);
    m_reaction_placeholder->setObjectName(QStringLiteral("reactionPlaceholder"));
    m_reaction_placeholder->setText(REACTION_PLACEHOLDER_TEXT);
    m_reaction_placeholder->setFixedSize(120, 80);
    m_reaction_placeholder->setCursor(Qt::PointingHandCursor);
    m_reaction_placeholder->setToolTip(QStringLiteral("点击下载表情"));
    return m_reaction_placeholder;
}

QWidget *MessageRow::build_image() {
    const QString content = m_record.content;
    // The label decodes the file itself, off the GUI thread; here only whether there is one.
    if (!m_record.image_path.isEmpty() && QFileInfo(m_record.image_path).isFile()) {
        m_image_label = new ChatImageLabel(m_record.image_path, m_bubble);
        m_image_label->setObjectName(QStringLiteral("messageImage"));
        connect(m_image_label, &ChatImageLabel::clicked, this,
                [this, content] { emit image_attachment_requested(content); });
        connect(m_image_label, &ChatImageLabel::reference_requested, this, &MessageRow::reference_requested);
        return m_image_label;
    }
    m_image_placeholder = new QToolButton(m_bubble);
    m_image_placeholder->setObjectName(QStringLiteral("imagePlaceholder"));
    m_image_placeholder->setText(IMAGE_PLACEHOLDER_TEXT);
    m_image_placeholder->setCursor(Qt::PointingHandCursor);
    connect(m_image_placeholder, &QToolButton::clicked, this,
            [this, content] { emit image_attachment_requested(content); });
    return m_image_placeholder;
}

QWidget *MessageRow::build_file() {
    // Name and size text are both derived from the message content, and the label also receives
    // that content itself.
    const FileSummary summary = file_summary(m_record.content);
    m_file_label = new ChatFileLabel(m_record.content, summary.name, summary.size_text, m_bubble);
    connect(m_file_label, &ChatFileLabel::open_requested, this, &MessageRow::file_open_requested);
    connect(m_file_label, &ChatFileLabel::action_requested, this, &MessageRow::file_action_requested);
    connect(m_file_label, &ChatFileLabel::reference_requested, this, &MessageRow::reference_requested);
    return m_file_label;
}

QWidget *MessageRow::build_link() {
    m_link_label = new QLabel(m_bubble);
    m_link_label->setObjectName(QStringLiteral("messageText"));
    m_link_label->setTextFormat(Qt::RichText);
    m_link_label->setText(link_html(link_url(m_record.content)));
    m_link_label->setWordWrap(true);
    // Opened by the program, like the addresses inside text messages.
    m_link_label->setOpenExternalLinks(false);
    m_link_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
    connect(m_link_label, &QLabel::linkActivated, this, &MessageRow::link_opened);
    return m_link_label;
}

QToolButton *MessageRow::build_avatar(const QIcon &icon) {
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("chatAvatar"));
    button->setFixedSize(AVATAR_BUTTON_SIZE, AVATAR_BUTTON_SIZE);
    button->setIconSize(QSize(AVATAR_ICON_SIZE, AVATAR_ICON_SIZE));
    button->setIcon(icon);
    return button;
}

int MessageRow::fit_to_width(int width) {
    width = std::max(1, width);
    if (width == m_fitted_width)
        return m_fitted_height;
    if (m_event_label)
        fit_event_label(width);
    // Fonts and paddings come from the style sheet, which applies at polish.
    ensurePolished();
    // Text and link bubbles share one width rule; a link label left to its own size hint wraps
    // even a short address after "https://".
    std::optional<int> natural;
    if (m_text_label)
        natural = m_text_label->natural_width();
    else if (m_link_label)
        natural = ChatTextLabel::natural_width_of(link_url(m_record.content), m_link_label->font());
    if (natural && m_bubble) {
        int others = 0;
        for (QWidget *part :
             {static_cast<QWidget *>(m_reference_strip), static_cast<QWidget *>(m_status_label)})
            if (part)
                others = std::max(others, part->sizeHint().width());
        // Rounded half to even, as the width rule was specified.
        const int share = int(std::nearbyint(width * 0.72));
        const int maximum = std::max(48, std::min({BUBBLE_MAX_WIDTH, share, width - 124}));
        m_bubble->setFixedWidth(std::min(maximum, std::max({48, *natural + 30, others + 30})));
        m_bubble->layout()->activate();
    }
    int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    if (height <= 0)
        height = sizeHint().height();
    m_fitted_width = width;
    m_fitted_height = height;
    return height;
}

void MessageRow::mouseDoubleClickEvent(QMouseEvent *event) {
    // Accepting the event stops it here, so the parent widget does not receive the same
    // double-click.
    event->accept();
    emit double_clicked();
}

} // namespace lintor
