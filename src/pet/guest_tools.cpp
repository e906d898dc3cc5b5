/*
 * Builds a fixed-height strip with two buttons side by side and relays their clicks as the strip's
 * own signals. It keeps no state beyond the button pointers, and what a click leads to is up to
 * whoever connects to those signals.
 */
#include "pet/guest_tools.h"

#include "pet/pet_texts.h"
#include "widgets/kezu_icon.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace lintor {

namespace {

// Rules are scoped by the object name guestTools, so the name set in the constructor has to match
// or the strip loses its styling.
const QString GUEST_TOOLS_QSS =
    QStringLiteral("QFrame#guestTools { background: #FFFDFC; border: none; border-radius: 8px; }"
                   "QFrame#guestTools QToolButton { color: #514543; background: transparent; border: none;"
                   " border-radius: 6px; padding: 2px; font-size: 12px; }"
                   "QFrame#guestTools QToolButton:hover { background: #FFE3DE; }"
                   "QFrame#guestTools QToolButton:pressed { background: #F9CDC7; }"
                   "QFrame#guestTools QToolButton:focus { border: none; }");

QToolButton *guest_button(QWidget *parent, const QString &text, const QIcon &icon, const QString &tooltip) {
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(32);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

GuestTools::GuestTools(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("guestTools"));
    // With this policy Qt leaves a right click to the parent widget's context menu handling.
    setContextMenuPolicy(Qt::NoContextMenu);
    setFixedHeight(HEIGHT);
    auto *layout = new QHBoxLayout(this);
    // The 5 px margins leave 44 - 10 = 34 px of height, enough for the 32 px buttons.
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(6);
    m_reaction_button = guest_button(this, pet_texts::GUEST_REACTIONS, kezu_reaction_icon(),
                                     pet_texts::GUEST_REACTIONS_TOOLTIP);
    // Both buttons get stretch 1, so they share the width: a strip 200 px wide gives each (200 -
    // 10 - 6) / 2 = 92 px.
    layout->addWidget(m_reaction_button, 1);
    connect(m_reaction_button, &QToolButton::clicked, this, &GuestTools::reaction_clicked);
    m_interaction_button =
        guest_button(this, pet_texts::GUEST_INTERACTION, kezu_icon(QStringLiteral("heart")),
                     pet_texts::GUEST_INTERACTION_TOOLTIP);
    layout->addWidget(m_interaction_button, 1);
    connect(m_interaction_button, &QToolButton::clicked, this, &GuestTools::interaction_clicked);
    setStyleSheet(GUEST_TOOLS_QSS);
}

} // namespace lintor
