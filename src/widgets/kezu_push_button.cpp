/*
 * Sets up a push button through one delegated constructor and switches its primary look, which the
 * application sheet selects by property.
 */
#include "widgets/kezu_push_button.h"

#include "widgets/kezu_kit_style.h"

#include <QStyle>

namespace lintor {

KezuPushButton::KezuPushButton(QWidget *parent) : KezuPushButton(QIcon(), QString(), parent) {}

KezuPushButton::KezuPushButton(const QString &text, QWidget *parent)
    : KezuPushButton(QIcon(), text, parent) {}

KezuPushButton::KezuPushButton(const QIcon &icon, const QString &text, QWidget *parent)
    : QPushButton(icon, text, parent) {
    install_kezu_kit_style();
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(16, 16));
}

void KezuPushButton::set_primary(bool primary) {
    if (primary == m_primary)
        return;
    // Has to change before the polish below, which reads kezuPrimary back through is_primary() to
    // match the selectors.
    m_primary = primary;
    // Property selectors are evaluated at polish time only.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

} // namespace lintor
