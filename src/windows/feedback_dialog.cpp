/*
 * Shows a modeless feedback form and sends it with an optional screenshot. Edits to the form run
 * validate, which updates the counter and decides from the form, the send state and a running
 * screenshot job whether sending is possible. A chosen picture is prepared in the background and
 * kept as base64 text until send hands the payload to a FeedbackWorker thread, whose signals bring
 * the result back. m_state goes from idle to sending, then to sent, which is final, or back to
 * idle after a failure. While a send is running, the dialog refuses to close.
 */
#include "windows/feedback_dialog.h"

#include "common/background_job.h"
#include "common/constants.h"
#include "widgets/kezu_combo_box.h"
#include "widgets/kezu_line_edit.h"
#include "widgets/kezu_plain_text_edit.h"
#include "widgets/kezu_push_button.h"
#include "windows/feedback_form.h"
#include "windows/feedback_screenshot.h"
#include "windows/feedback_worker.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace lintor {
namespace {

const QString ADD_SCREENSHOT = QStringLiteral("添加截图");
const QString SCREENSHOT_ADDED = QStringLiteral("已添加截图");
const QString TEXT_PLACEHOLDER = QStringLiteral("发生了什么？可以说说操作步骤和你期待的结果。");
const QString WEBSITE_TEXT_PLACEHOLDER =
    QStringLiteral("喜欢这个网站的哪些素材？也可以留下网站名称或作者信息（选填）。");
const QString STILL_SENDING = QStringLiteral("正在送出，请稍等一下。");

constexpr int MINIMUM_WIDTH = 400;
constexpr int MINIMUM_HEIGHT = 580;

// The names after # have to match the object names set in build(); a renamed widget silently loses
// its style.
const char *const STYLE_SHEET = R"css(
QDialog#feedbackDialog { background: #FFF9F6; }
QDialog#feedbackDialog QLabel { color: #514543; font-size: 13px; background: transparent; }
QDialog#feedbackDialog QLabel#feedbackTitle { font-size: 23px; font-weight: 700; color: #332D2F; }
QDialog#feedbackDialog QPlainTextEdit, QDialog#feedbackDialog QLineEdit {
    background: #FFFDFC; border-radius: 6px;
}
QPushButton#feedbackSend {
    background: #F05047; color: #FFFDFC; border: none; border-radius: 6px; padding: 9px 18px;
}
QPushButton#feedbackSend:hover { background: #DD443D; }
QPushButton#feedbackSend:disabled { background: #E5CAC5; color: #776260; }
)css";

QLabel *wrapping_label(const QString &text, const QString &name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

FeedbackDialog::FeedbackDialog(ApiClient &api, QWidget *parent) : QDialog(parent), m_api(api) {
    build();
    validate();
}

FeedbackDialog::~FeedbackDialog() {
    // The worker is a child and would wait for its thread on its own; stopped first, that wait
    // lasts no more than about a second.
    stop();
    // The screenshot job reports back into this dialog, so it is waited for while the members
    // still exist.
    wait_for_background_jobs(this);
}

void FeedbackDialog::build() {
    setObjectName(QStringLiteral("feedbackDialog"));
    setWindowTitle(QStringLiteral("给Kezu捎个话 · ") + DISPLAY_NAME);
    setModal(false);
    resize(460, 580);
    setMinimumSize(MINIMUM_WIDTH, MINIMUM_HEIGHT);
    setStyleSheet(QString::fromUtf8(STYLE_SHEET));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("给Kezu捎个话"), this);
    title->setObjectName(QStringLiteral("feedbackTitle"));
    layout->addWidget(title);
    layout->addWidget(wrapping_label(QStringLiteral("聊聊使用感受，也可以推荐你喜欢的一二、布布素材网站。"),
                                     QStringLiteral("feedbackIntro"), this));

    m_kind = new KezuComboBox(this);
    m_kind->setObjectName(QStringLiteral("feedbackKind"));
    // The order has to match FeedbackKind, because form() casts the index to it. The website entry
    // stays last, as its value is the upper bound there.
    m_kind->addItems({QStringLiteral("遇到问题"), QStringLiteral("提个建议"), QStringLiteral("其他"),
                      QStringLiteral("推荐素材网站")});
    layout->addWidget(m_kind);

    m_website = new KezuLineEdit(this);
    m_website->setObjectName(QStringLiteral("feedbackWebsite"));
    m_website->setMaxLength(FeedbackForm::MAX_WEBSITE_CHARS);
    m_website->setPlaceholderText(QStringLiteral("网站链接，例如 https://example.com/gallery"));
    layout->addWidget(m_website);
    m_website_note =
        wrapping_label(QStringLiteral("把喜欢的小天地分享给Kezu。我们会查看推荐，确认素材授权后再评估收录。"),
                       QStringLiteral("feedbackWebsiteNote"), this);
    layout->addWidget(m_website_note);

    m_text = new KezuPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("feedbackText"));
    m_text->setMinimumHeight(140);
    m_text->setPlaceholderText(TEXT_PLACEHOLDER);
    // The only entry of the column with a stretch factor, so extra height goes to the text box.
    layout->addWidget(m_text, 1);

    m_counter = new QLabel(QStringLiteral("0 / 2000"), this);
    m_counter->setObjectName(QStringLiteral("feedbackCounter"));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_counter->setFixedHeight(20);
    layout->addWidget(m_counter);

    m_contact = new KezuLineEdit(this);
    m_contact->setObjectName(QStringLiteral("feedbackContact"));
    m_contact->setMaxLength(FeedbackForm::MAX_CONTACT_CHARS);
    m_contact->setPlaceholderText(QStringLiteral("联系方式（选填，方便我们联系你）"));
    layout->addWidget(m_contact);

    auto *screenshot_row = new QHBoxLayout;
    m_add_screenshot = new KezuPushButton(ADD_SCREENSHOT, this);
    m_add_screenshot->setObjectName(QStringLiteral("feedbackAddScreenshot"));
    m_remove_screenshot = new KezuPushButton(QStringLiteral("移除"), this);
    m_remove_screenshot->setObjectName(QStringLiteral("feedbackRemoveScreenshot"));
    m_remove_screenshot->hide();
    screenshot_row->addWidget(m_add_screenshot);
    screenshot_row->addWidget(m_remove_screenshot);
    screenshot_row->addStretch(1);
    layout->addLayout(screenshot_row);

    layout->addWidget(wrapping_label(QStringLiteral("仅附带版本 ") + CLIENT_VERSION +
                                         QStringLiteral(" 和系统类型，不收集聊天记录。"),
                                     QStringLiteral("feedbackPrivacy"), this));
    m_status = wrapping_label(QString(), QStringLiteral("feedbackStatus"), this);
    // Keeps room for a message while the label is empty, so a short one does not push the form
    // about when it appears.
    m_status->setMinimumHeight(32);
    m_status->setTextFormat(Qt::PlainText); // the server's words are shown, never interpreted
    layout->addWidget(m_status);

    m_send = new KezuPushButton(QStringLiteral("送给Kezu"), this);
    m_send->setObjectName(QStringLiteral("feedbackSend"));
    m_send->setEnabled(false);
    layout->addWidget(m_send);

    connect(m_kind, &QComboBox::currentIndexChanged, this, &FeedbackDialog::on_kind_changed);
    connect(m_website, &QLineEdit::textChanged, this, &FeedbackDialog::validate);
    connect(m_text, &QPlainTextEdit::textChanged, this, &FeedbackDialog::validate);
    connect(m_add_screenshot, &QPushButton::clicked, this, &FeedbackDialog::choose_screenshot);
    connect(m_remove_screenshot, &QPushButton::clicked, this, &FeedbackDialog::remove_screenshot);
    connect(m_send, &QPushButton::clicked, this, &FeedbackDialog::send);
    // Called by hand because filling the combo box selected its first entry before the signal was
    // connected. It has to come after all fields exist, since it shows or hides the website field
    // and validate reads the whole form.
    on_kind_changed();
}

FeedbackForm FeedbackDialog::form() const {
    FeedbackForm form;
    // A combo box without a selection reports -1, which becomes 0 here, so the cast gets an index
    // from the first kind up to website.
    form.kind = FeedbackKind(qBound(0, m_kind->currentIndex(), int(FeedbackKind::website)));
    form.website = m_website->text();
    form.text = m_text->toPlainText();
    form.contact = m_contact->text();
    return form;
}

// This is the one place that enables the send button. Whatever changes m_state or m_preparing has
// to call it afterwards, or the button stays as it was.
void FeedbackDialog::validate() {
    const FeedbackForm current = form();
    m_counter->setText(QString::number(current.count()) + QStringLiteral(" / ") +
                       QString::number(FeedbackForm::MAX_CHARS));
    // A picture still being made into the screenshot would be left out of the send.
    m_send->setEnabled(current.complete() && m_state == SendState::idle && !m_preparing);
}

void FeedbackDialog::on_kind_changed() {
    const bool website = form().kind == FeedbackKind::website;
    m_website->setVisible(website);
    m_website_note->setVisible(website);
    m_text->setPlaceholderText(website ? WEBSITE_TEXT_PLACEHOLDER : TEXT_PLACEHOLDER);
    // Runs after the visibility changes, because the layout counts only the fields that are shown.
    fit_contents();
    validate();
}

void FeedbackDialog::fit_contents() {
    // 400 × 580 holds the form without the website field; with it the fields would overlap, so
    // the dialog is never allowed smaller than its contents.
    layout()->invalidate(); // it has not yet heard of the fields just shown or hidden
    const QSize needed = layout()->totalMinimumSize();
    // The wrapping notes take more lines than their minimum counts once the dialog is narrow.
    const int wrapped = layout()->hasHeightForWidth() ? layout()->minimumHeightForWidth(width()) : 0;
    // If the layout needs 352 x 610 but 634 px of height at the present width, the minimum becomes
    // 400 x 634. The constants are the floor, so hiding the website field lowers the minimum
    // again, though never below 400 x 580.
    setMinimumSize(qMax(MINIMUM_WIDTH, needed.width()), std::max({MINIMUM_HEIGHT, needed.height(), wrapped}));
    // Only grows the dialog. A larger size chosen by the user is kept, and hiding the field does
    // not shrink it.
    if (height() < minimumHeight() || width() < minimumWidth())
        resize(qMax(width(), minimumWidth()), qMax(height(), minimumHeight()));
    // Places the fields at once instead of waiting for the next layout event.
    layout()->activate();
}

void FeedbackDialog::choose_screenshot() {
    if (m_state != SendState::idle || m_preparing)
        return;
    // A second click brings the open file dialog to the front instead of creating another.
    if (m_file_dialog) {
        m_file_dialog->raise();
        m_file_dialog->activateWindow();
        return;
    }
    // Opened, not run: the file dialog's answer arrives as a signal while everything else goes on.
    m_file_dialog =
        new QFileDialog(this, ADD_SCREENSHOT, QString(), QStringLiteral("截图 (*.png *.jpg *.jpeg)"));
    m_file_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_file_dialog->setFileMode(QFileDialog::ExistingFile);
    m_file_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    connect(m_file_dialog, &QFileDialog::fileSelected, this, &FeedbackDialog::attach_screenshot);
    m_file_dialog->open();
}

void FeedbackDialog::attach_screenshot(const QString &path) {
    // The choice arrives some time after the checks in choose_screenshot, so the state is tested
    // again.
    if (path.isEmpty() || m_state != SendState::idle || m_preparing)
        return;
    // Set before the two calls below, which read it to lock the screenshot buttons and the send
    // button. It stays set until on_screenshot_prepared clears it.
    m_preparing = true;
    update_screenshot_buttons();
    validate();
    // Decoding and the JPEG attempts take a while on a large photo; the dialog stays responsive.
    // A thread of its own, not the shared pool: busy pool threads (pictures, animations) must not
    // hold the user's screenshot back.
    run_in_background(
        this, this, [path] { return FeedbackScreenshot::prepare(path); },
        [this](const FeedbackScreenshot &prepared) { on_screenshot_prepared(prepared); });
}

void FeedbackDialog::on_screenshot_prepared(const FeedbackScreenshot &prepared) {
    // Cleared for success and failure alike; otherwise a picture that cannot be used would block
    // sending for good.
    m_preparing = false;
    if (prepared.base64) {
        m_screenshot = prepared.base64;
        // Removes the message left by an earlier failed attempt.
        m_status->clear();
    } else {
        // A screenshot attached before stays attached.
        m_status->setText(prepared.failure);
    }
    update_screenshot_buttons();
    validate();
    // Emitted last, so a listener finds the buttons and the state already up to date.
    emit screenshot_settled();
}

void FeedbackDialog::remove_screenshot() {
    if (m_state != SendState::idle)
        return;
    // validate is not needed here: the screenshot is optional and plays no part in whether the
    // form can be sent.
    m_screenshot.reset();
    update_screenshot_buttons();
}

void FeedbackDialog::update_screenshot_buttons() {
    m_add_screenshot->setText(m_screenshot ? SCREENSHOT_ADDED : ADD_SCREENSHOT);
    m_remove_screenshot->setVisible(m_screenshot.has_value());
    // Adding stays possible with a screenshot attached; a newly prepared one replaces it.
    const bool changeable = m_state == SendState::idle && !m_preparing;
    m_add_screenshot->setEnabled(changeable);
    m_remove_screenshot->setEnabled(changeable);
}

void FeedbackDialog::send() {
    // Repeats the conditions behind the button's enabled state, so a direct call cannot start a
    // second worker beside a running one.
    if (!m_send->isEnabled() || m_state != SendState::idle || m_preparing)
        return;
    const FeedbackForm current = form();
    if (!current.complete())
        return;
    m_state = SendState::sending;
    // The payload is built from the fields before the thread starts. They stay editable during the
    // send, but what is typed then is not part of it.
    m_worker = new FeedbackWorker(m_api, current.payload(m_screenshot), this);
    connect(m_worker, &FeedbackWorker::succeeded, this, &FeedbackDialog::on_send_succeeded);
    connect(m_worker, &FeedbackWorker::failed, this, &FeedbackDialog::on_send_failed);
    // The worker frees itself once its thread has ended, so each attempt gets a new one and
    // m_worker has to be tested before use.
    connect(m_worker, &QThread::finished, m_worker, &QObject::deleteLater);
    m_send->setEnabled(false);
    update_screenshot_buttons();
    m_status->setText(QStringLiteral("正在送给Kezu…"));
    // Started only after the connections are made, so no result can be missed.
    m_worker->start();
}

void FeedbackDialog::on_send_succeeded() {
    if (m_state != SendState::sending)
        return;
    // Nothing leads out of this state. With the button hidden and the fields disabled, another
    // message needs a new dialog.
    m_state = SendState::sent;
    m_status->setText(QStringLiteral("收到啦，谢谢你帮Kezu变得更好。"));
    m_send->hide();
    // The casts give the list a single element type; the differing pointer types could not be
    // deduced otherwise.
    for (QWidget *field : {static_cast<QWidget *>(m_kind), static_cast<QWidget *>(m_text),
                           static_cast<QWidget *>(m_website), static_cast<QWidget *>(m_contact)})
        field->setEnabled(false);
    update_screenshot_buttons();
    emit send_settled();
}

void FeedbackDialog::on_send_failed(const QString &text) {
    if (m_state != SendState::sending)
        return;
    // Back to idle before the calls below, which read the state to unlock the buttons. The fields
    // and the screenshot are untouched, so the user can send again without entering anything
    // twice.
    m_state = SendState::idle;
    m_status->setText(QStringLiteral("没能送达，请稍后重试。") + text);
    update_screenshot_buttons();
    validate();
    emit send_settled();
}

// Gives the thread only while a result is outstanding. Once either result handler has run, this is
// null even if the thread has not quite ended.
QThread *FeedbackDialog::running_send() const {
    return m_state == SendState::sending && m_worker ? m_worker.data() : nullptr;
}

// Leaves m_state alone, so the dialog still refuses to close until the worker reports a result.
void FeedbackDialog::stop() {
    if (m_worker)
        m_worker->stop();
}

void FeedbackDialog::closeEvent(QCloseEvent *event) {
    // The window's close button arrives here and the Escape key arrives in reject(), so both hold
    // the dialog open during a send and say why.
    if (m_state == SendState::sending) {
        m_status->setText(STILL_SENDING);
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void FeedbackDialog::reject() {
    if (m_state == SendState::sending) {
        m_status->setText(STILL_SENDING);
        return;
    }
    QDialog::reject();
}

} // namespace lintor
