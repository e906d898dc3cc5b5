#pragma once

#include <QLocale>

class QApplication;

namespace lintor {

// What the program does to its application object before anything else: its name for the
// desktop, Qt's own texts in Chinese (for the system's locale), the text fields' menus in the
// program's look, and the style sheet.
void prepare_application(QApplication &app, const QLocale &system = QLocale::system());

// The program entry: options, the application object, the single-instance lock, the controller
// and the event loop. Returns the process exit code.
int run(int argc, char **argv);

} // namespace lintor
