#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QAbstractButton;
class QMessageBox;

namespace lintor {

// Asks whether a desktop signed in to one account should switch to the account of an arriving
// link. The question is a window of its own that never holds up the GUI thread: it answers by
// `accepted` or `declined` (closing it declines), once per ask(); withdraw() takes an unanswered
// question away without an answer.
class AccountSwitchPrompt : public QObject {
    Q_OBJECT
public:
    explicit AccountSwitchPrompt(QObject *parent = nullptr);
    ~AccountSwitchPrompt() override;

    // Names come from the server; they are shown as plain text, shortened.
    void ask(const QString &new_account, const QString &current_account);
    void withdraw();

    bool is_open() const { return m_open; }
    QString text() const;
    QAbstractButton *switch_button() const { return m_switch; }
    QAbstractButton *keep_button() const { return m_keep; }

signals:
    void accepted();
    void declined();

private:
    void on_clicked(QAbstractButton *button);

    std::unique_ptr<QMessageBox> m_box;
    QAbstractButton *m_switch = nullptr;
    QAbstractButton *m_keep = nullptr;
    bool m_open = false;
};

} // namespace lintor
