#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace lintor {

// Qt's own texts (the file dialogs, the text fields' menus, the standard buttons) in the language
// of the program's own texts, which are Chinese: the traditional script for a system set to it
// (Taiwan, Hong Kong, Macao), simplified Chinese for every other system, a system in English or
// "C" included.
QLocale qt_translation_locale(const QLocale &system);

// Installs Qt's translation for `system` from Qt's translations folder and returns it (a child of
// `app`); null when it is not there, and Qt's English texts stay.
QTranslator *install_qt_translations(QCoreApplication &app, const QLocale &system = QLocale::system());

} // namespace lintor
