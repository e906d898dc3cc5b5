/*
 * Sets up a flat tool button; the icon constructors delegate to the plain one for style, cursor
 * and size, then add icon and texts.
 */
#include "widgets/kezu_tool_button.h"

#include "widgets/kezu_kit_style.h"

namespace lintor {

KezuToolButton::KezuToolButton(QWidget *parent) : QToolButton(parent) {
    install_kezu_kit_style();
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    setAutoRaise(true);
}

KezuToolButton::KezuToolButton(FluentIcon icon, const QString &tooltip, QWidget *parent, IconTone tone)
    : KezuToolButton(parent) {
    setIcon(kezu_icon(icon, tone));
    set_tooltip_and_name(tooltip);
}

KezuToolButton::KezuToolButton(const QString &icon, const QString &tooltip, QWidget *parent, IconTone tone)
    : KezuToolButton(parent) {
    setIcon(kezu_icon(icon, tone));
    set_tooltip_and_name(tooltip);
}

void KezuToolButton::set_tooltip_and_name(const QString &tooltip) {
    setToolTip(tooltip);
    // The button is given no text of its own, so a screen reader needs the tooltip as its name.
    setAccessibleName(tooltip);
}

} // namespace lintor
