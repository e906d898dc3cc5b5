/*
 * Prepends one block of style rules to the application's style sheet and keeps it from being added
 * twice. A marker at the head of the rules travels with the sheet text, so both functions can tell
 * from the text alone whether the rules are present. The application's sheet is thus the state
 * they share: if it is replaced by one lacking the marker, the next install adds the rules again.
 */
#include "widgets/kezu_kit_style.h"

#include <QApplication>

namespace lintor {

namespace {
// A style sheet comment, so the parser skips it while contains() still finds it. It is defined
// ahead of KEZU_KIT_QSS because objects in one file are initialised in order of definition.
const QString KIT_MARKER = QStringLiteral("/* kezu-kit */");
}

// Qt spells the namespace separator "::" as "--" in type selectors. Focus thickens the border from
// 1px to 2px and takes 1px off the padding (1 + 8 = 2 + 7), so the text does not shift. The combo
// box's padding-right rules have to follow the shared padding rules, which have equal weight and
// would otherwise override them.
const QString KEZU_KIT_QSS = KIT_MARKER + QStringLiteral(R"(
lintor--KezuPushButton {
    background: #FFFDFC;
    color: #3B2927;
    border: 1px solid #E5CAC5;
    border-radius: 7px;
    padding: 7px 16px;
}
lintor--KezuPushButton:hover { background: #FFF3EF; border-color: #E8B9B2; }
lintor--KezuPushButton:pressed { background: #FFE1DB; }
lintor--KezuPushButton:disabled { background: #F6EFED; color: #BDA9A5; border-color: #EADCD8; }
lintor--KezuPushButton[kezuPrimary="true"] {
    background: #F05047;
    color: #FFFDFC;
    border: 1px solid #F05047;
}
lintor--KezuPushButton[kezuPrimary="true"]:hover { background: #D9433D; border-color: #D9433D; }
lintor--KezuPushButton[kezuPrimary="true"]:pressed { background: #C73F38; border-color: #C73F38; }
lintor--KezuPushButton[kezuPrimary="true"]:disabled {
    background: #F1EFEE;
    color: #AAA3A1;
    border-color: #E5E1DF;
}
lintor--KezuToolButton {
    background: transparent;
    color: #514543;
    border: none;
    border-radius: 6px;
    padding: 4px;
}
lintor--KezuToolButton:hover { background: #FFF0EC; }
lintor--KezuToolButton:pressed { background: #FADDD6; }
lintor--KezuToolButton:checked { background: #FFE0D9; color: #C73F38; }
lintor--KezuToolButton:disabled { color: #BDA9A5; }
lintor--KezuLineEdit, lintor--KezuPlainTextEdit, lintor--KezuComboBox {
    background: #FFFDFC;
    color: #3B2927;
    border: 1px solid #E5CAC5;
    border-radius: 7px;
    padding: 8px 12px;
    selection-background-color: #F47B74;
    selection-color: #FFFDFC;
}
lintor--KezuLineEdit:focus, lintor--KezuPlainTextEdit:focus, lintor--KezuComboBox:focus {
    border: 2px solid #F05047;
    padding: 7px 11px;
}
lintor--KezuLineEdit:disabled, lintor--KezuPlainTextEdit:disabled, lintor--KezuComboBox:disabled {
    background: #F6EFED;
    color: #BDA9A5;
}
lintor--KezuComboBox { padding-right: 30px; }
lintor--KezuComboBox:focus { padding-right: 29px; }
lintor--KezuComboBox:hover { border-color: #E8B9B2; }
lintor--KezuComboBox::drop-down { border: none; width: 28px; }
lintor--KezuComboBox::down-arrow { image: none; width: 0px; height: 0px; }
lintor--KezuComboBox QAbstractItemView {
    background: #FFFCFA;
    color: #493532;
    border: 1px solid #E9D8D3;
    outline: 0px;
    padding: 4px;
    selection-background-color: #FFF0EC;
    selection-color: #C73F38;
}
lintor--KezuComboBox QAbstractItemView::item {
    min-height: 24px;
    padding: 4px 8px;
    border-radius: 6px;
    color: #493532;
}
lintor--KezuComboBox QAbstractItemView::item:hover,
lintor--KezuComboBox QAbstractItemView::item:selected {
    background: #FFF0EC;
    color: #C73F38;
}
)");

QString with_kezu_kit_style(const QString &application_sheet) {
    if (application_sheet.contains(KIT_MARKER))
        return application_sheet;
    return KEZU_KIT_QSS + QLatin1Char('\n') + application_sheet;
}

void install_kezu_kit_style() {
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a widget application there is no sheet to extend; a later call can still install the
    // rules.
    if (!application)
        return;
    const QString sheet = application->styleSheet();
    // Setting a sheet restyles existing widgets, so constructing another kit widget must not
    // repeat it.
    if (!sheet.contains(KIT_MARKER))
        application->setStyleSheet(with_kezu_kit_style(sheet));
}

} // namespace lintor
