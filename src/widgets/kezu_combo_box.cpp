/*
 * Lets the base class draw the combo box, then paints a chevron over its right end, in the icon's
 * disabled mode when the box is disabled.
 */
#include "widgets/kezu_combo_box.h"

#include "widgets/kezu_icon.h"
#include "widgets/kezu_kit_style.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace lintor {

namespace {
constexpr int CHEVRON_SIZE = 14;
constexpr int CHEVRON_RIGHT_MARGIN = 11;
} // namespace

KezuComboBox::KezuComboBox(QWidget *parent)
    : QComboBox(parent), m_chevron(kezu_icon(QStringLiteral("chevron-down"), IconTone::muted)) {
    install_kezu_kit_style();
    setCursor(Qt::PointingHandCursor);
    // The style's menu-like delegate ignores style-sheet item rules; a styled delegate follows them.
    setItemDelegate(new QStyledItemDelegate(this));
}

void KezuComboBox::paintEvent(QPaintEvent *event) {
    QComboBox::paintEvent(event);
    QPainter painter(this);
    // Placed 11 pixels from the right edge and centred vertically: a box of 200 by 36 puts the
    // chevron at (175, 11).
    const QRect box(width() - CHEVRON_RIGHT_MARGIN - CHEVRON_SIZE, (height() - CHEVRON_SIZE) / 2,
                    CHEVRON_SIZE, CHEVRON_SIZE);
    m_chevron.paint(&painter, box, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

} // namespace lintor
