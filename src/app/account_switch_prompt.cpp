/*
 * Wraps one reusable, non-modal message box and turns the ways it can end into a single accepted
 * or declined signal. The flag m_open is set by ask() and cleared by the first answer or by
 * withdraw(), and signals of the box count only while it is set.
 */
#include "app/account_switch_prompt.h"

#include "common/constants.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace lintor {
namespace {

constexpr int MAX_NAME_CHARS = 64;

// A name of 64 characters stays whole; one of 65 keeps its first 64 and gains the ellipsis.
QString shown_name(const QString &name) {
    return name.size() > MAX_NAME_CHARS ? name.left(MAX_NAME_CHARS) + QStringLiteral("…") : name;
}

} // namespace

AccountSwitchPrompt::AccountSwitchPrompt(QObject *parent)
    : QObject(parent), m_box(std::make_unique<QMessageBox>()) {
    m_box->setWindowTitle(DISPLAY_NAME);
    m_box->setIcon(QMessageBox::Question);
    m_box->setTextFormat(Qt::PlainText);
    m_box->setWindowModality(Qt::NonModal);
    // Above the pet, which stays on top itself.
    m_box->setWindowFlag(Qt::WindowStaysOnTopHint);
    m_switch = m_box->addButton(QStringLiteral("切换账号"), QMessageBox::AcceptRole);
    m_keep = m_box->addButton(QStringLiteral("保持当前账号"), QMessageBox::RejectRole);
    // Enter keeps what is there: switching takes a deliberate click.
    m_box->setDefaultButton(qobject_cast<QPushButton *>(m_keep));
    m_box->setEscapeButton(m_keep);
    connect(m_box.get(), &QMessageBox::buttonClicked, this, &AccountSwitchPrompt::on_clicked);
    // Closed by its frame without a button: the current account stays.
    connect(m_box.get(), &QDialog::finished, this, [this] { on_clicked(m_keep); });
}

AccountSwitchPrompt::~AccountSwitchPrompt() = default;

void AccountSwitchPrompt::ask(const QString &new_account, const QString &current_account) {
    m_box->setText(QStringLiteral("要以 %1 的身份登录吗？当前是 %2")
                       .arg(shown_name(new_account), shown_name(current_account)));
    m_open = true;
    m_box->show();
    m_box->raise();
    m_box->activateWindow();
}

void AccountSwitchPrompt::withdraw() {
    // Cleared before hiding, so a signal the box emits on the way out gives no answer.
    m_open = false;
    m_box->hide();
}

QString AccountSwitchPrompt::text() const {
    return m_box->text();
}

void AccountSwitchPrompt::on_clicked(QAbstractButton *button) {
    // Pressing a button ends the dialog too, so finished follows with m_keep. Without this test an
    // accepted switch would be declined right after.
    if (!m_open)
        return;
    m_open = false;
    m_box->hide();
    if (button == m_switch)
        emit accepted();
    else
        emit declined();
}

} // namespace lintor
