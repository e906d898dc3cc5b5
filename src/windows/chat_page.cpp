/*
 * Lays out the conversation as a header, a timeline and a composer, and connects them to the rest
 * of the program through signals. Messages come in through add_entry or add_history and go to the
 * timeline; typed text, chosen files and drops leave as requests, and nothing is sent here. A
 * quoted message is held as the pending reference between its selection and the submitted text.
 * Showing and hiding the page switches animation playback, and hiding it also closes the reaction
 * preview.
 */
#include "windows/chat_page.h"

#include "common/constants.h"
#include "widgets/dialog_folders.h"
#include "windows/chat_avatars.h"
#include "windows/chat_composer.h"
#include "windows/chat_style_sheet.h"
#include "windows/chat_texts.h"
#include "windows/chat_timeline.h"
#include "windows/inline_transfer_row.h"
#include "windows/reaction_preview_dialog.h"

#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <mutex>

namespace lintor {

namespace {

// The dots belong to the entries, so a file called "mypng" does not pass as a picture.
const QStringList IMAGE_EXTENSIONS = {QStringLiteral(".bmp"),  QStringLiteral(".jpg"),
                                      QStringLiteral(".png"),  QStringLiteral(".jpeg"),
                                      QStringLiteral(".webp"), QStringLiteral(".gif")};

// Judges by the name alone, ignoring case: "PHOTO.JPG" matches, and the file is not read.
bool has_image_extension(const QString &path) {
    return std::any_of(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(),
                       [&path](const QString &ext) { return path.endsWith(ext, Qt::CaseInsensitive); });
}

// QUrl stores the scheme in lower case, so "HTTPS" needs no separate comparison.
bool is_http_scheme(const QUrl &url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

// The slot is created before anything else can run, so a provider can be set and the picker opened
// without a null check.
ChatPage::ChatPage(QWidget *parent) : QWidget(parent), m_avatar_search(std::make_shared<AvatarSearchSlot>()) {
    setObjectName(QStringLiteral("chatRoot"));
    // A QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setAcceptDrops(true);
    setStyleSheet(chat_page_style_sheet());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_header());

    m_empty_hint = new QLabel(QStringLiteral("从一句问候开始吧"), this);
    m_empty_hint->setObjectName(QStringLiteral("chatEmptyHint"));
    m_empty_hint->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty_hint);

    m_timeline = new ChatTimeline(this);
    // The only item with a stretch factor, so spare height goes to the timeline.
    column->addWidget(m_timeline, 1);
    m_avatars = new ChatAvatars(this);
    connect(m_avatars, &ChatAvatars::changed, this, &ChatPage::apply_avatar_icons);

    m_composer = new ChatComposer(this);
    column->addWidget(m_composer);

    // The hint follows the timeline's own signal, which is why add_entry does not touch it.
    connect(m_timeline, &ChatTimeline::message_added, m_empty_hint, &QWidget::hide);
    // Signals connected to signals pass through unchanged. Those connected to a method are handled
    // by the page first, such as submitted text, which may have to be paired with the pending
    // reference.
    connect(m_timeline, &ChatTimeline::image_attachment_requested, this,
            &ChatPage::image_attachment_requested);
    connect(m_timeline, &ChatTimeline::file_open_requested, this, &ChatPage::file_open_requested);
    connect(m_timeline, &ChatTimeline::link_open_requested, this, &ChatPage::link_open_requested);
    connect(m_timeline, &ChatTimeline::file_action_requested, this, &ChatPage::file_action_requested);
    connect(m_timeline, &ChatTimeline::reaction_open_requested, this, &ChatPage::reaction_open_requested);
    connect(m_timeline, &ChatTimeline::reaction_preview_requested, this, &ChatPage::open_reaction_preview);
    connect(m_timeline, &ChatTimeline::reference_requested, this, &ChatPage::select_reference);
    connect(m_timeline, &ChatTimeline::retry_requested, this, &ChatPage::retry_requested);
    connect(m_timeline, &ChatTimeline::own_avatar_clicked, this, &ChatPage::open_avatar_picker);

    connect(m_composer, &ChatComposer::text_submitted, this, &ChatPage::on_text_submitted);
    connect(m_composer, &ChatComposer::typing_changed, this, &ChatPage::typing_changed);
    connect(m_composer, &ChatComposer::image_pasted, this, &ChatPage::image_paste_requested);
    connect(m_composer, &ChatComposer::reference_cleared, this, &ChatPage::clear_reference);
    connect(m_composer, &ChatComposer::screenshot_requested, this, &ChatPage::screenshot_requested);
    connect(m_composer, &ChatComposer::reaction_picker_requested, this, &ChatPage::reaction_picker_requested);
    connect(m_composer, &ChatComposer::image_button_clicked, this, &ChatPage::choose_image);
    connect(m_composer, &ChatComposer::file_button_clicked, this, &ChatPage::choose_file);

    // Has to come last: it sets icons on the profile button and the timeline and uses m_avatars,
    // all created above.
    set_avatars(m_own_skin, std::nullopt, std::nullopt, std::nullopt);
}

ChatPage::~ChatPage() = default;

// Also fills m_status_label and m_profile_button, which the connection text and avatar methods use
// without a check.
QWidget *ChatPage::build_header() {
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("chatHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(22, 15, 22, 15);
    row->setSpacing(12);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *title = new QLabel(DISPLAY_NAME, header);
    title->setObjectName(QStringLiteral("chatTitle"));
    auto *subtitle = new QLabel(QStringLiteral("只属于你们的互动记录"), header);
    subtitle->setObjectName(QStringLiteral("chatSubtitle"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    // Pushes the status and the profile button to the right edge.
    row->addStretch();

    m_status_label = new QLabel(QStringLiteral("未连接"), header);
    m_status_label->setObjectName(QStringLiteral("chatStatus"));
    m_status_label->setAlignment(Qt::AlignCenter);
    row->addWidget(m_status_label, 0, Qt::AlignVCenter);

    m_profile_button = new QToolButton(header);
    m_profile_button->setObjectName(QStringLiteral("chatProfileButton"));
    m_profile_button->setFixedSize(40, 40);
    m_profile_button->setIconSize(QSize(36, 36));
    m_profile_button->setToolTip(QStringLiteral("设置我的头像"));
    m_profile_button->setCursor(Qt::PointingHandCursor);
    connect(m_profile_button, &QToolButton::clicked, this, &ChatPage::open_avatar_picker);
    row->addWidget(m_profile_button);
    return header;
}

void ChatPage::add_message(const QString &message_id, const QString &content, bool own, MessageStatus status,
                           const QString &content_type, const QString &image_path, const QString &time_text,
                           const std::optional<ChatReference> &reply) {
    // The values are matched to ChatEntry's fields by position. Several neighbours are QStrings,
    // so a changed field order would still compile and put them in the wrong places.
    add_entry(ChatEntry{message_id, content, own, status, content_type, image_path, time_text, reply});
}

void ChatPage::add_entry(const ChatEntry &entry) {
    m_timeline->add_message(entry);
}

void ChatPage::add_history(const QList<QVariantMap> &rows, const ChatEntrySource &source) {
    // A copy, so that an own id missing from the source can be filled in from the timeline. If
    // neither knows it, the rows all appear as the partner's.
    ChatEntrySource effective = source;
    if (!effective.own_user_id)
        effective.own_user_id = m_timeline->own_user_id();
    QList<ChatEntry> entries;
    entries.reserve(rows.size());
    for (const QVariantMap &row : rows)
        entries.append(chat_entry_from_row(row, effective));
    // Handed over in one call, in the order of the rows.
    m_timeline->add_messages(entries);
}

// This and the following methods only forward to the timeline, which holds the rows.
void ChatPage::update_message_status(const QString &message_id, MessageStatus status) {
    m_timeline->update_message_status(message_id, status);
}

void ChatPage::set_message_image(const QString &message_id, const QString &image_path) {
    m_timeline->set_message_image(message_id, image_path);
}

void ChatPage::set_message_reply(const QString &message_id, const ChatReference &reply) {
    m_timeline->set_message_reply(message_id, reply);
}

void ChatPage::set_reaction_loading(const QString &message_id, bool loading) {
    m_timeline->set_reaction_loading(message_id, loading);
}

bool ChatPage::has_message(const QString &message_id) const {
    return m_timeline->has_message(message_id);
}
QStringList ChatPage::message_ids() const {
    return m_timeline->message_ids();
}

std::optional<ChatRowRecord> ChatPage::message_record(const QString &message_id) const {
    return m_timeline->record(message_id);
}

QList<ChatRowRecord> ChatPage::message_records() const {
    return m_timeline->records();
}

void ChatPage::open_reaction_preview(const QString &path, const QString &content) {
    // Closing the previous dialog first keeps at most one preview open.
    close_reaction_preview();
    m_preview = new ReactionPreviewDialog(path, content, this);
    m_preview->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog disposes of itself once it finishes or closes. Asking for deletion twice is
    // harmless, as Qt deletes the object once.
    connect(m_preview, &QDialog::finished, m_preview, &QObject::deleteLater);
    m_preview->show();
}

// Can be called with no preview open, as hideEvent does whenever the page is hidden.
void ChatPage::close_reaction_preview() {
    if (m_preview)
        m_preview->close();
    m_preview = nullptr;
}

InlineTransferRow *ChatPage::add_inline_transfer() {
    return m_composer->add_transfer_row();
}

void ChatPage::set_sending_enabled(bool enabled) {
    m_composer->set_sending_enabled(enabled);
}
bool ChatPage::sending_enabled() const {
    return m_composer->sending_enabled();
}

void ChatPage::select_reference(const QString &message_id) {
    // Only pictures and files can be quoted from here. For another type or an unknown id the
    // method returns before changing anything, so an earlier reference stays selected.
    const auto record = m_timeline->record(message_id);
    if (!record ||
        (record->content_type != QLatin1String("image") && record->content_type != QLatin1String("file")))
        return;
    m_pending_reference =
        ChatReference{record->message_id, record->content_type, record->content, record->own, std::nullopt};
    m_composer->show_reference((record->own ? QStringLiteral("我：") : QStringLiteral("TA：")) +
                               reference_description(record->content_type, record->content));
}

// The stored reference and the composer's display of it are dropped together, so the user does not
// see a quote that would no longer be sent.
void ChatPage::clear_reference() {
    m_pending_reference.reset();
    m_composer->hide_reference();
}

// Only the id of the quoted message goes out with the text. The reference itself stays pending
// until clear_reference runs.
void ChatPage::on_text_submitted(const QString &text) {
    if (m_pending_reference)
        emit reply_send_requested(text, m_pending_reference->message_id);
    else
        emit send_requested(text);
}

void ChatPage::set_own_user_id(qint64 id) {
    m_timeline->set_own_user_id(id);
}
std::optional<qint64> ChatPage::own_user_id() const {
    return m_timeline->own_user_id();
}

// The label is the only storage for this text; connection_text reads it back from there.
void ChatPage::set_connection_text(const QString &text) {
    m_status_label->setText(text);
}
QString ChatPage::connection_text() const {
    return m_status_label->text();
}
void ChatPage::set_profile_enabled(bool enabled) {
    m_profile_button->setEnabled(enabled);
}

void ChatPage::set_avatars(const QString &own_skin, const std::optional<QString> &partner_skin,
                           const std::optional<QString> &own_avatar,
                           const std::optional<QString> &partner_avatar) {
    // Kept because the avatar picker is given the own skin when it is created later.
    m_own_skin = own_skin;
    // An unspecified partner gets the opposite skin: "brown" leads to "white", and any other own
    // skin leads to "brown".
    m_partner_skin = partner_skin ? *partner_skin
                                  : (own_skin == QLatin1String("brown") ? QStringLiteral("white")
                                                                        : QStringLiteral("brown"));
    m_avatars->set(m_own_skin, m_partner_skin, own_avatar, partner_avatar);
    // Applied at once, without waiting for ChatAvatars to report a change.
    apply_avatar_icons();
}

// One icon serves both the profile button and the own rows, which keeps the two alike.
void ChatPage::apply_avatar_icons() {
    const QIcon own_icon = m_avatars->own_icon();
    m_profile_button->setIcon(own_icon);
    m_timeline->set_avatar_icons(own_icon, m_avatars->partner_icon());
}

// Holds the search provider outside the page, so that a search function handed to the picker can
// keep it alive and use it without reaching into the page. The mutex guards `provider`, which may
// be replaced while a search is reading it.
struct ChatPage::AvatarSearchSlot {
    std::mutex mutex;
    AvatarSearchProvider provider;

    ReactionPage search(const QString &query, int page, const ReactionPageLoader::Progress &on_progress,
                        std::stop_token stop) {
        AvatarSearchProvider current;
        {
            // The lock covers only the copy. The search itself runs unlocked, so a slow one does
            // not hold up set_avatar_search_provider.
            std::lock_guard lock(mutex);
            current = provider;
        }
        if (current)
            return current(query, page, on_progress, std::move(stop));
        // Without a provider the result says that a login is required, which the picker can tell
        // apart from a search that found nothing.
        ReactionPage signed_out;
        signed_out.failure = ReactionPageFailure::login_required;
        return signed_out;
    }
};

// Takes effect with the next search; one already running finishes with the provider it copied.
void ChatPage::set_avatar_search_provider(AvatarSearchProvider provider) {
    std::lock_guard lock(m_avatar_search->mutex);
    m_avatar_search->provider = std::move(provider);
}

void ChatPage::open_avatar_picker() {
    // Built on first use and then reopened. With no factory set, the call does nothing.
    if (!m_avatar_picker && m_avatar_picker_factory) {
        // Captures the shared slot and not the provider, so an existing picker follows a provider
        // set later.
        AvatarSearchProvider search = [slot = m_avatar_search](const QString &query, int page,
                                                               const ReactionPageLoader::Progress &progress,
                                                               std::stop_token stop) {
            return slot->search(query, page, progress, std::move(stop));
        };
        AvatarPickerHooks hooks{[this](const QString &choice) { emit avatar_selected(choice); },
                                [this] {
                                    emit avatar_reset_requested();
                                }};
        m_avatar_picker = m_avatar_picker_factory(m_own_skin, search, this, hooks);
    }
    if (m_avatar_picker)
        m_avatar_picker->open();
}

void ChatPage::choose_image() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("发送图片"), DialogFolders::start_folder(DialogFolder::pictures),
        QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
    // An empty path means the dialog was cancelled; the remembered folder then stays as it was.
    if (path.isEmpty())
        return;
    DialogFolders::remember_file(DialogFolder::pictures, path);
    emit image_file_requested(path);
}

// Whatever is chosen here leaves as a plain file, even a ".png", whereas a dropped picture is
// sorted by its extension.
void ChatPage::choose_file() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("发送文件"),
                                                      DialogFolders::start_folder(DialogFolder::files));
    if (path.isEmpty())
        return;
    DialogFolders::remember_file(DialogFolder::files, path);
    emit local_file_requested(path);
}

void ChatPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Playback is allowed only while the page is visible; hideEvent turns it off again.
    // conversation_viewed follows on each showing, not just the first.
    m_timeline->set_playback_active(true);
    m_timeline->request_layout(false);
    emit conversation_viewed();
}

void ChatPage::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_timeline->set_playback_active(false);
    close_reaction_preview();
}

void ChatPage::dragEnterEvent(QDragEnterEvent *event) {
    // Any text is let in at this stage; whether it is a usable link is decided in dropEvent.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ChatPage::dragMoveEvent(QDragMoveEvent *event) {
    // Has to agree with dragEnterEvent, because Qt asks again while the pointer moves.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ChatPage::dropEvent(QDropEvent *event) {
    const QMimeData *data = event->mimeData();
    // URLs take precedence over text, since one dragged link often carries both and would
    // otherwise be requested twice.
    if (data->hasUrls()) {
        // Each URL is sorted on its own, so a mixed drop can emit several different requests. A
        // scheme that is neither local nor http is passed over, yet the drop as a whole is still
        // accepted.
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile()) {
                const QString path = url.toLocalFile();
                if (has_image_extension(path))
                    emit image_file_requested(path);
                else
                    emit local_file_requested(path);
            } else if (is_http_scheme(url)) {
                // Tests the path without the query, so "a.png?w=200" still counts as a picture.
                if (has_image_extension(url.path()))
                    emit remote_image_requested(url.toString());
                else
                    emit link_requested(url.toString());
            }
        }
        event->acceptProposedAction();
        return;
    }
    // The whole trimmed text has to be one web address; a sentence containing one is ignored. Such
    // text is requested as a link even when it ends in a picture extension.
    const QString text = data->text().trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (!text.isEmpty() && url.isValid() && is_http_scheme(url)) {
        emit link_requested(text);
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

ReactionPreviewDialog *ChatPage::reaction_preview() const {
    return m_preview;
}

} // namespace lintor
