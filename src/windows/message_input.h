#pragma once

#include <QImage>
#include <QTextEdit>

namespace lintor {

// The chat composer's input. Return sends, Shift+Return breaks the line, and a pasted picture
// leaves as `image_pasted` instead of landing in the text.
class MessageInput : public QTextEdit {
    Q_OBJECT

public:
    explicit MessageInput(QWidget *parent = nullptr);

signals:
    void submit_requested();
    void image_pasted(const QImage &picture);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

} // namespace lintor
