#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace lintor {

// One upload shown inside the composer instead of a transfer dialog: its text, a thin progress
// bar, a retry button that appears after a failure and a cancel button. It runs no transfer
// itself: its owner feeds it the transfer's progress (set_progress), failure (set_failed) and
// end (settle), and restarts or rejects the transfer on retry_requested and cancel_requested.
// Connections made with the row as context end with it, so reports that arrive after the row
// has gone are dropped.
class InlineTransferRow : public QWidget {
    Q_OBJECT

public:
    explicit InlineTransferRow(QWidget *parent = nullptr);

    QString text() const;
    int value() const;
    bool retry_visible() const;

public slots:
    void set_progress(int value, const QString &text);
    void set_failed(const QString &text);
    // The transfer has ended one way or another: the row leaves the composer.
    void settle();

signals:
    void retry_requested();
    void cancel_requested();
    void settled();

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QToolButton *m_retry;
    QToolButton *m_cancel;
    bool m_settled = false;
};

} // namespace lintor
