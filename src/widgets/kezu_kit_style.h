#pragma once

#include <QString>

namespace lintor {

// The look of the Kezu widget kit (KezuPushButton, KezuToolButton, KezuComboBox, KezuLineEdit,
// KezuPlainTextEdit), as type-selector rules. It lives in the application's style sheet rather
// than on each widget, because a widget's own sheet would beat every application rule that
// styles it by object name (the chat page's "chatSendButton", "chatInput", ...): in one sheet,
// object-name rules win by specificity and later rules of equal weight win by order.
extern const QString KEZU_KIT_QSS;

// `application_sheet` with the kit's rules in front of it; what the entry routine should pass to
// QApplication::setStyleSheet.
QString with_kezu_kit_style(const QString &application_sheet);

// Puts the kit's rules in front of the application's sheet unless they are there already.
// Every kit widget calls it on construction, so the kit looks right in any program.
void install_kezu_kit_style();

} // namespace lintor
