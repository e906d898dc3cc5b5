/*
 * Hosts the chat pages in a stack and hides instead of closing, so the window and its pages
 * survive until the program quits. Closing also emits `hidden_to_tray`; Escape hides without it.
 */
#include "app/main_window.h"

#include "common/client_config.h"
#include "common/constants.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QStackedWidget>

namespace lintor {

MainWindow::MainWindow(const ClientConfig &config, QWidget *parent)
    : QMainWindow(parent), m_stack(new QStackedWidget(this)) {
    resize(600, 800);
    setWindowTitle(config.window_title());
    setWindowIcon(QIcon(asset_path(APP_ICON_ASSET)));
    setCentralWidget(m_stack);
}

void MainWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        setProperty("kezuChatRequested", false);
        hide();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    setProperty("kezuChatRequested", false);
    // Once this property is set on the window, the close goes through; otherwise ignoring the
    // event keeps the window alive.
    if (property("kezuQuitting").toBool()) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
    emit hidden_to_tray();
}

} // namespace lintor
