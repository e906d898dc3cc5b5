/*
 * Picks one of Qt's two Chinese translations from the system locale and installs its file on the
 * application.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace lintor {

QLocale qt_translation_locale(const QLocale &system) {
    // Script or territory is enough, but only for Chinese: zh_TW gives traditional, en_TW
    // simplified.
    const bool traditional =
        system.language() == QLocale::Chinese &&
        (system.script() == QLocale::TraditionalChineseScript || system.territory() == QLocale::Taiwan ||
         system.territory() == QLocale::HongKong || system.territory() == QLocale::Macao);
    return traditional ? QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
                       : QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

QTranslator *install_qt_translations(QCoreApplication &app, const QLocale &system) {
    const QLocale locale = qt_translation_locale(system);
    auto *translator = new QTranslator(&app);
    // The file's own name: the locale's ui languages would also try "zh" alone, which Qt lacks.
    const QString file = QStringLiteral("qtbase_") + locale.name();
    // Deleted at once, or the unused translator would stay a child of the application until exit.
    if (!translator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    // Installing does not pass ownership; the parent given above keeps the translator alive.
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace lintor
