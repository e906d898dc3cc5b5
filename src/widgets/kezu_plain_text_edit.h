#pragma once

#include <QPlainTextEdit>

namespace lintor {

// Plain-text edit of the Kezu kit, in the line edit's look.
class KezuPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit KezuPlainTextEdit(QWidget *parent = nullptr);
};

} // namespace lintor
