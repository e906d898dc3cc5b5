#pragma once

#include <QApplication>
#include <QStringList>

namespace lintor {

// The application object. Activation links that the operating system delivers as open-URL
// events (macOS) are kept in `pending_activations` and announced; a system quit request is
// turned into `quit_requested` so the controller can shut down in order.
class DesktopApplication : public QApplication {
    Q_OBJECT
public:
    DesktopApplication(int &argc, char **argv);

    const QStringList &pending_activations() const { return m_pending_activations; }

signals:
    void activation_received(const QString &link);
    void quit_requested();

protected:
    bool event(QEvent *event) override;

private:
    QStringList m_pending_activations;
};

} // namespace lintor
