#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QThread;

namespace lintor {

class ApiClient;
class FeedbackWorker;
struct FeedbackForm;
struct FeedbackScreenshot;

// The non-modal "给Kezu捎个话" dialog: a kind, a text (and for a website recommendation the
// website), an optional contact and screenshot, checked as the user types and sent in one request
// without the session token, so that it works signed out too. The request runs on a
// FeedbackWorker and the screenshot is prepared on the thread pool; the GUI thread waits for
// neither. While a send runs the dialog cannot be closed and nothing can be changed that it sends;
// after a success it stays open, read-only, until the user closes it.
class FeedbackDialog : public QDialog {
    Q_OBJECT
public:
    explicit FeedbackDialog(ApiClient &api, QWidget *parent = nullptr);
    ~FeedbackDialog() override;

    // What choosing a file in the "添加截图" dialog does.
    void attach_screenshot(const QString &path);
    // The send in flight, for a shutdown that waits for it; null when none runs.
    QThread *running_send() const;
    // The program is quitting: a send in flight ends within about a second, unreported.
    void stop();

signals:
    // A screenshot's preparation ended, attached or refused (the status tells which).
    void screenshot_settled();
    // A send ended, delivered or not.
    void send_settled();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    enum class SendState { idle, sending, sent };

    void build();
    FeedbackForm form() const;
    void validate();
    void on_kind_changed();
    void fit_contents();
    void choose_screenshot();
    void on_screenshot_prepared(const FeedbackScreenshot &prepared);
    void remove_screenshot();
    void send();
    void on_send_succeeded();
    void on_send_failed(const QString &text);
    void update_screenshot_buttons();

    ApiClient &m_api;
    SendState m_state = SendState::idle;
    QPointer<FeedbackWorker> m_worker;
    std::optional<QString> m_screenshot; // the attached JPEG as Base64
    bool m_preparing = false;            // a picture is being made into the screenshot
    QPointer<QFileDialog> m_file_dialog;

    QComboBox *m_kind = nullptr;
    QLineEdit *m_website = nullptr;
    QLabel *m_website_note = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_counter = nullptr;
    QLineEdit *m_contact = nullptr;
    QPushButton *m_add_screenshot = nullptr;
    QPushButton *m_remove_screenshot = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_send = nullptr;
};

} // namespace lintor
