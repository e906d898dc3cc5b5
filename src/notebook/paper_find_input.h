#pragma once

#include "widgets/kezu_line_edit.h"

namespace lintor {

// The notebook's find field. Return searches on (`returnPressed`); Escape asks to close the find
// row instead of reaching the dialog, which would hide the whole window.
class PaperFindInput : public KezuLineEdit {
    Q_OBJECT

public:
    explicit PaperFindInput(QWidget *parent = nullptr);

signals:
    void close_requested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace lintor
