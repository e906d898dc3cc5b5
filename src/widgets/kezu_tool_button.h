#pragma once

#include "widgets/kezu_icon.h"

#include <QToolButton>

namespace lintor {

// Flat tool button of the Kezu kit: transparent, warm hover and pressed backgrounds, icon at
// ICON_SIZE, pointing-hand cursor. The constructors taking an icon name build it with
// kezu_icon() and set the tooltip as accessible name too.
class KezuToolButton : public QToolButton {
    Q_OBJECT

public:
    explicit KezuToolButton(QWidget *parent = nullptr);
    KezuToolButton(FluentIcon icon, const QString &tooltip, QWidget *parent = nullptr,
                   IconTone tone = IconTone::ink);
    KezuToolButton(const QString &icon, const QString &tooltip, QWidget *parent = nullptr,
                   IconTone tone = IconTone::ink);

private:
    void set_tooltip_and_name(const QString &tooltip);
};

} // namespace lintor
