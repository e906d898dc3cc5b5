/*
 * Keeps a conversation as list items that carry widgets, with hashes keyed by message id holding
 * what it takes to build a message row again. Adding a message may first append a separator or an
 * event group header, then stores the message's data, builds its row and queues a layout. Later
 * changes are stored first, and then that one row is adjusted or rebuilt from the hashes. Sizing
 * after a width change, scrolling to the end and playback come together in one timer-driven pass,
 * which is put off while the list is hidden. Row signals are passed on for the owner to act on.
 */
#include "windows/chat_timeline.h"

#include "widgets/kezu_context_menu.h"
#include "widgets/kezu_icon.h"
#include "windows/chat_reaction_label.h"
#include "windows/chat_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>

namespace lintor {

namespace {

constexpr int EVENT_GROUP_ICON_SIZE = 14;

} // namespace

ChatTimeline::ChatTimeline(QWidget *parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("chatMessages"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setSpacing(ROW_SPACING);
    setResizeMode(QListView::Adjust);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A single-shot timer of zero length fires once control returns to the event loop, and
    // starting it again while it is pending only restarts it. A burst of requests therefore ends
    // in one layout_pass.
    m_layout_timer.setSingleShot(true);
    m_layout_timer.setInterval(0);
    connect(&m_layout_timer, &QTimer::timeout, this, &ChatTimeline::layout_pass);
    // Scrolling brings rows in and out of sight without a layout pass, so playback is checked from
    // here as well.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatTimeline::update_playback);
}

int ChatTimeline::row_width() const {
    // A viewport of 400 px gives 392; one of 8 px or less would give zero or a negative width,
    // hence the lower bound.
    return std::max(1, viewport()->width() - 2 * ROW_SPACING);
}

MessageRowContext ChatTimeline::row_context() const {
    return {row_width(), m_own_user_id, m_own_avatar, m_partner_avatar};
}

void ChatTimeline::add_message(const ChatEntry &entry) {
    // Widgets may only be touched from the GUI thread. The check is active in debug builds only.
    Q_ASSERT(thread() == QThread::currentThread());
    const bool event = is_event_type(entry.content_type);
    // Events joining an open group skip the test, so no separator can split the run. The order
    // matters: items are appended as they are created, so the separator has to come before the
    // group header, and the header before the row.
    if (!event || m_active_group < 0)
        run_separator_test(entry.time_text);
    // An ordinary message closes the open group; the next event then starts a new one with its own
    // toggle.
    if (!event)
        m_active_group = -1;
    else if (m_active_group < 0)
        start_event_group();

    // Time, reply and record all have to be stored before build_row, which receives only the item
    // and reads the rest back by id.
    if (entry.time_text.isEmpty())
        m_times.remove(entry.message_id);
    else
        m_times.insert(entry.message_id, entry.time_text);
    if (entry.reply)
        m_replies.insert(entry.message_id, *entry.reply);

    // Ids need to be unique: the hashes hold one entry per id, so a second message under the same
    // id would take over the entry while the first item stays in the list.
    m_records.insert(entry.message_id, ChatRowRecord{entry.message_id, entry.content, entry.own, entry.status,
                                                     entry.content_type, entry.image_path});
    auto *item = new QListWidgetItem(this);
    item->setData(ROW_KIND_ROLE, int(RowKind::message));
    item->setData(MESSAGE_ID_ROLE, entry.message_id);
    item->setFlags(Qt::ItemIsEnabled);
    m_rows.insert(entry.message_id, item);
    build_row(item);

    if (event) {
        EventGroup &group = m_groups[m_active_group];
        group.rows.append(item);
        // A new group starts collapsed, so its rows are hidden from the start and only the
        // header's count and tooltip tell of them.
        item->setHidden(!group.expanded);
        refresh_group(m_active_group);
    }
    emit message_added();
    // A new message brings the end of the list into view even when the user has scrolled up.
    request_layout(true);
}

void ChatTimeline::add_messages(const QList<ChatEntry> &entries) {
    // A visible item view lays out all its rows and moves every row widget on each insertion;
    // hidden, it does so once when shown again. Nothing is painted in between.
    const bool shown = isVisible();
    if (shown)
        hide();
    for (const ChatEntry &entry : entries)
        add_message(entry);
    if (shown)
        show();
}

void ChatTimeline::run_separator_test(const QString &time_text) {
    const auto local = message_local_time(time_text);
    if (!local)
        return;
    // The gap is measured from the last message tested, not from the last separator drawn, because
    // the time is stored before the early return. Messages at 10:00, 10:04 and 10:08 share one
    // separator, as each gap is four minutes. Events that join an open group are not tested and do
    // not move this time.
    const bool near = m_last_separator_time && !separated_by_pause(*m_last_separator_time, *local);
    m_last_separator_time = *local;
    if (near)
        return;
    auto *item = new QListWidgetItem(this);
    item->setData(ROW_KIND_ROLE, int(RowKind::separator));
    item->setFlags(Qt::NoItemFlags);
    // The height is what counts here. A top-to-bottom list view stretches its items to its own
    // width, and a width hint of 1 never makes the contents wider than the viewport.
    item->setSizeHint(QSize(1, SEPARATOR_HEIGHT));
    auto *label = new QLabel(separator_text(*local, QDateTime::currentDateTime()), viewport());
    label->setObjectName(QStringLiteral("messageTime"));
    label->setAlignment(Qt::AlignCenter);
    setItemWidget(item, label);
}

void ChatTimeline::start_event_group() {
    EventGroup group;
    group.summary = new QListWidgetItem(this);
    group.summary->setData(ROW_KIND_ROLE, int(RowKind::group_summary));
    group.summary->setFlags(Qt::NoItemFlags);
    group.summary->setSizeHint(QSize(1, GROUP_SUMMARY_HEIGHT));
    auto *holder = new QWidget(viewport());
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    group.toggle = new QToolButton(holder);
    group.toggle->setObjectName(QStringLiteral("eventGroupToggle"));
    group.toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    group.toggle->setIconSize(QSize(EVENT_GROUP_ICON_SIZE, EVENT_GROUP_ICON_SIZE));
    group.toggle->setCursor(Qt::PointingHandCursor);
    layout->addStretch();
    layout->addWidget(group.toggle);
    layout->addStretch();
    setItemWidget(group.summary, holder);
    // Taken before the append, so it is the position the new group will get. The click handler
    // keeps this index rather than a pointer, because the list may move its elements as it grows,
    // while indices stay valid since groups are never removed.
    const int index = int(m_groups.size());
    connect(group.toggle, &QToolButton::clicked, this, [this, index] { toggle_event_group(index); });
    m_groups.append(group);
    m_active_group = index;
}

void ChatTimeline::refresh_group(int index) {
    const EventGroup &group = m_groups[index];
    group.toggle->setText(event_group_text(int(group.rows.size()), group.expanded));
    group.toggle->setIcon(group.expanded ? kit_icon(FluentIcon::CHEVRON_DOWN_MED)
                                         : kezu_icon(QStringLiteral("chevron-right"), IconTone::muted));
    if (!group.rows.isEmpty()) {
        // The tooltip shows the newest event, so a collapsed group still tells what happened last.
        const QString id = group.rows.last()->data(MESSAGE_ID_ROLE).toString();
        // Event texts carry names and labels chosen by the partner; shown as rich text they
        // could restyle the tooltip or pull in pictures, so they are always shown as typed.
        group.toggle->setToolTip(Qt::convertFromPlainText(m_records.value(id).content));
    }
}

void ChatTimeline::toggle_event_group(int index) {
    if (index < 0 || index >= m_groups.size())
        return;
    // Requested before any row is shown or hidden: request_layout reads from the scroll bar
    // whether the list is at its end, and that answer has to come from before the height changes.
    request_layout(false);
    EventGroup &group = m_groups[index];
    group.expanded = !group.expanded;
    for (QListWidgetItem *item : std::as_const(group.rows)) {
        item->setHidden(!group.expanded);
        if (group.expanded)
            size_row(item); // hidden rows miss the sizing of a width change
    }
    refresh_group(index);
}

QToolButton *ChatTimeline::event_group_toggle(int index) const {
    return index >= 0 && index < m_groups.size() ? m_groups[index].toggle : nullptr;
}

bool ChatTimeline::event_group_expanded(int index) const {
    return index >= 0 && index < m_groups.size() && m_groups[index].expanded;
}

// Builds the widget from what is stored under the item's id and puts it in place of the previous
// one. The item itself stays, so its position, its hidden state and the pointers in m_rows,
// m_reaction_rows and the groups remain valid.
void ChatTimeline::build_row(QListWidgetItem *item) {
    const QString id = item->data(MESSAGE_ID_ROLE).toString();
    const auto reply =
        m_replies.contains(id) ? std::optional<ChatReference>(m_replies.value(id)) : std::nullopt;
    auto *row = new MessageRow(m_records.value(id), reply, row_context(), viewport());
    // The time goes on before the row is measured: a chip sized for the shorter text wrapped it.
    if (row->event_label() && m_records.value(id).content_type != QLatin1String("presence")) {
        // The time is added to the label only. The stored record keeps the bare content, which the
        // group tooltip and later rebuilds read.
        if (const auto local = message_local_time(m_times.value(id)))
            row->set_event_text(m_records.value(id).content + QStringLiteral("  ") +
                                event_time_text(*local, QDateTime::currentDateTime()));
    }
    item->setSizeHint(QSize(1, std::max(1, row->fit_to_width(row_context().page_width))));
    // Replacing an item widget deletes the old one later, so a row may be rebuilt from within
    // one of its own signals (a double-click retry).
    setItemWidget(item, row);
    // A rebuilt row may differ from the one it replaces in having such a label, so the set is
    // corrected in both directions. update_playback visits only the items in it.
    if (row->reaction_label())
        m_reaction_rows.insert(item);
    else
        m_reaction_rows.remove(item);
    wire_row(row);
}

void ChatTimeline::rebuild_row(const QString &message_id) {
    QListWidgetItem *item = m_rows.value(message_id);
    if (!item)
        return;
    request_layout(false);
    build_row(item);
    // The playing state belongs to the replaced widget and has to be set on the new one.
    update_row_playback(item);
}

// Connects a newly built row to the timeline. Each rebuild makes a new widget, so this runs once
// per widget, and the old connections go away with the old one.
void ChatTimeline::wire_row(MessageRow *row) {
    const ChatRowRecord &record = row->record();
    // Copied because the lambdas below run later and must not depend on a reference into the row.
    const QString id = record.message_id;
    const QString content = record.content;
    connect(row, &MessageRow::reference_requested, this, [this, id] { emit reference_requested(id); });
    // A quote is opened according to its type; types other than image and file are ignored.
    connect(row, &MessageRow::reference_opened, this, [this](const QString &type, const QString &quoted) {
        if (type == QLatin1String("image"))
            emit image_attachment_requested(quoted);
        else if (type == QLatin1String("file"))
            emit file_open_requested(quoted);
    });
    connect(row, &MessageRow::image_attachment_requested, this, &ChatTimeline::image_attachment_requested);
    connect(row, &MessageRow::file_open_requested, this, &ChatTimeline::file_open_requested);
    connect(row, &MessageRow::link_opened, this, &ChatTimeline::link_open_requested);
    connect(row, &MessageRow::file_action_requested, this, &ChatTimeline::file_action_requested);
    connect(row, &MessageRow::reaction_preview_requested, this, &ChatTimeline::reaction_preview_requested);
    connect(row, &MessageRow::own_avatar_clicked, this, &ChatTimeline::own_avatar_clicked);
    // Whether a retry is due is read from the stored record at the time of the double-click, since
    // the status may have changed after the row was built.
    connect(row, &MessageRow::double_clicked, this, [this, id] { retry_if_failed(id); });
    if (QToolButton *placeholder = row->image_placeholder()) {
        placeholder->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(placeholder, &QWidget::customContextMenuRequested, this,
                [this, placeholder, id](const QPoint &at) {
                    KezuContextMenu menu(placeholder);
                    // Triggers the placeholder's own click, so the menu entry and a plain click
                    // take the same path.
                    menu.addAction(kezu_icon(QStringLiteral("image")), QStringLiteral("查看图片"),
                                   placeholder, &QToolButton::click);
                    menu.addAction(kezu_icon(QStringLiteral("message-circle")), QStringLiteral("引用"), this,
                                   [this, id] { emit reference_requested(id); });
                    menu.exec(placeholder->mapToGlobal(at));
                });
    }
    if (QToolButton *placeholder = row->reaction_placeholder())
        connect(placeholder, &QToolButton::clicked, this,
                [this, id, content] { emit reaction_open_requested(id, content); });
}

void ChatTimeline::retry_if_failed(const QString &message_id) {
    const auto it = m_records.constFind(message_id);
    // Only the user's own text messages whose sending failed qualify; a double-click on anything
    // else does nothing.
    if (it == m_records.constEnd() || !it->own || it->status != MessageStatus::Failed ||
        it->content_type != QLatin1String("text"))
        return;
    // The content is copied before the record is touched. The status becomes Sending before the
    // signal goes out, so a second double-click no longer finds a failed message, and a handler
    // that reports a new failure at once is not overwritten.
    const QString content = it->content;
    update_message_status(message_id, MessageStatus::Sending);
    emit retry_requested(message_id, content);
}

void ChatTimeline::update_message_status(const QString &message_id, MessageStatus status) {
    Q_ASSERT(thread() == QThread::currentThread());
    auto it = m_records.find(message_id);
    if (it == m_records.end() || !m_rows.contains(message_id))
        return;
    // Stored before the widget is touched, because rebuild_row reads the status from the record.
    it->status = status;
    QListWidgetItem *item = m_rows.value(message_id);
    auto *row = qobject_cast<MessageRow *>(itemWidget(item));
    // When the row cannot take the new status in place, it is rebuilt; otherwise the widget is
    // kept and only measured again.
    if (!row || !row->set_status(status)) {
        rebuild_row(message_id);
        return;
    }
    request_layout(false);
    size_row(item);
}

void ChatTimeline::set_message_image(const QString &message_id, const QString &image_path) {
    auto it = m_records.find(message_id);
    if (it == m_records.end() || !m_rows.contains(message_id))
        return;
    it->image_path = image_path;
    rebuild_row(message_id);
}

void ChatTimeline::set_message_reply(const QString &message_id, const ChatReference &reply) {
    // The reply is kept even if the message is not in the list yet. rebuild_row then does nothing,
    // and build_row finds the reply once the message is added.
    m_replies.insert(message_id, reply);
    rebuild_row(message_id);
}

void ChatTimeline::set_reaction_loading(const QString &message_id, bool loading) {
    MessageRow *row = row_widget(message_id);
    QToolButton *placeholder = row ? row->reaction_placeholder() : nullptr;
    if (!placeholder)
        return;
    // The loading state lives in the current widget and not in the record, so a rebuilt row starts
    // without it.
    placeholder->setText(loading ? REACTION_LOADING_TEXT : REACTION_PLACEHOLDER_TEXT);
    placeholder->setEnabled(!loading);
}

void ChatTimeline::set_avatar_icons(const QIcon &own, const QIcon &partner) {
    request_layout(false);
    m_own_avatar = own;
    m_partner_avatar = partner;
    // The hash gives the rows in no particular order, which does no harm here: the widgets are
    // replaced while the items keep their places. Rows in collapsed groups are rebuilt too.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        build_row(it.value());
    update_playback();
}

// Walks the list items because m_rows has no order, skipping separators and group headers.
QStringList ChatTimeline::message_ids() const {
    QStringList ids;
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(ROW_KIND_ROLE).toInt() == int(RowKind::message))
            ids.append(item(i)->data(MESSAGE_ID_ROLE).toString());
    return ids;
}

QList<ChatRowRecord> ChatTimeline::records() const {
    QList<ChatRowRecord> list;
    for (const QString &id : message_ids())
        list.append(m_records.value(id));
    return list;
}

std::optional<ChatRowRecord> ChatTimeline::record(const QString &message_id) const {
    const auto it = m_records.constFind(message_id);
    return it == m_records.constEnd() ? std::nullopt : std::optional<ChatRowRecord>(*it);
}

MessageRow *ChatTimeline::row_widget(const QString &message_id) const {
    QListWidgetItem *item = m_rows.value(message_id);
    return item ? qobject_cast<MessageRow *>(itemWidget(item)) : nullptr;
}

void ChatTimeline::request_layout(bool follow) {
    const QScrollBar *bar = verticalScrollBar();
    // One pixel short of the end still counts as the end: with a maximum of 1000, 999 follows and
    // 998 does not. The flag is only raised here, so a later request with false cannot undo an
    // earlier one with true before the pass runs.
    if (follow || bar->value() >= bar->maximum() - 1)
        m_follow = true;
    m_layout_timer.start();
}

void ChatTimeline::size_row(QListWidgetItem *item) {
    if (auto *row = qobject_cast<MessageRow *>(itemWidget(item)))
        item->setSizeHint(QSize(1, std::max(1, row->fit_to_width(row_width()))));
}

void ChatTimeline::showEvent(QShowEvent *event) {
    QListWidget::showEvent(event);
    if (m_layout_deferred)
        request_layout(false);
}

void ChatTimeline::layout_pass() {
    // Messages arrive while the chat window is hidden far more often than while it is shown (the
    // pet is where people talk); laying out a conversation nobody sees waits until it is shown.
    if (!isVisible()) {
        // m_follow is left as it is, so messages that arrived while the list was hidden still
        // bring it to its end once it is shown.
        m_layout_deferred = true;
        return;
    }
    m_layout_deferred = false;
    // Every row is sized for the width it was built at; only a new width sizes them all again,
    // so adding or updating one message costs one row, not the whole conversation.
    if (row_width() != m_sized_width) {
        m_sized_width = row_width();
        for (QListWidgetItem *item : std::as_const(m_rows))
            if (!item->isHidden())
                size_row(item);
    }
    // Laid out at once instead of later, because scrollToBottom needs the new scroll range and
    // update_playback needs the new item positions.
    doItemsLayout();
    if (m_follow)
        scrollToBottom();
    m_follow = false;
    update_playback();
}

void ChatTimeline::set_playback_active(bool active) {
    m_playback_active = active;
    update_playback();
}

void ChatTimeline::update_playback() {
    for (QListWidgetItem *item : std::as_const(m_reaction_rows))
        update_row_playback(item);
}

// One rebuilt row needs only its own check, not a walk over the whole conversation.
void ChatTimeline::update_row_playback(QListWidgetItem *item) {
    auto *row = qobject_cast<MessageRow *>(itemWidget(item));
    ChatReactionLabel *reaction = row ? row->reaction_label() : nullptr;
    if (!reaction)
        return;
    // A row that is only partly in view plays as well. The explicit hidden test covers events in
    // collapsed groups.
    reaction->set_playing(m_playback_active && !item->isHidden() &&
                          visualItemRect(item).intersects(viewport()->rect()));
}

void ChatTimeline::resizeEvent(QResizeEvent *event) {
    QListWidget::resizeEvent(event);
    // The pass compares widths itself, so a change of height alone measures no rows again, and
    // several resizes in one turn lead to a single pass.
    request_layout(false);
}

} // namespace lintor
