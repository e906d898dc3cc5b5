#pragma once

#include "widgets/kezu_icon.h"

#include <QLineEdit>

namespace lintor {

// Line edit of the Kezu kit: cream field, warm border, accent border while focused.
class KezuLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit KezuLineEdit(QWidget *parent = nullptr);

    // Adds a leading icon action (e.g. the kit's SEARCH icon) and returns it.
    QAction *add_leading_icon(const QIcon &icon);
};

} // namespace lintor
