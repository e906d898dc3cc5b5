#pragma once

#include <QMainWindow>

class QStackedWidget;

namespace lintor {

class ClientConfig;

// The chat window. It holds the chat page in a stacked widget and never closes on its own:
// a close request hides it (the program lives on in the pet and the tray) unless the window's
// "kezuQuitting" property is set. Escape that nothing inside took puts it away as well, quietly:
// the user knows where it went.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const ClientConfig &config, QWidget *parent = nullptr);

    QStackedWidget *stack() const { return m_stack; }

signals:
    void hidden_to_tray();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QStackedWidget *m_stack;
};

} // namespace lintor
