#pragma once

#include "widgets/kezu_icon.h"

#include <QPushButton>

namespace lintor {

// Push button of the Kezu kit: cream with a warm border, or filled accent red when primary.
// Pointing-hand cursor. Styled through the application sheet (see kezu_kit_style.h), so rules
// addressing a button by object name still win.
class KezuPushButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool kezuPrimary READ is_primary WRITE set_primary)

public:
    explicit KezuPushButton(QWidget *parent = nullptr);
    explicit KezuPushButton(const QString &text, QWidget *parent = nullptr);
    KezuPushButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);

    bool is_primary() const { return m_primary; }
    void set_primary(bool primary);

private:
    bool m_primary = false;
};

} // namespace lintor
