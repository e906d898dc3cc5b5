#include "windows/message_input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

namespace lintor {

namespace {

QImage image_of(const QMimeData *source) {
    if (!source || !source->hasImage())
        return {};
    return qvariant_cast<QImage>(source->imageData());
}

} // namespace

MessageInput::MessageInput(QWidget *parent) : QTextEdit(parent) {}

void MessageInput::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Paste)) {
        const QImage picture = image_of(QGuiApplication::clipboard()->mimeData());
        if (!picture.isNull()) {
            event->accept();
            emit image_pasted(picture);
            return;
        }
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        emit submit_requested();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool MessageInput::canInsertFromMimeData(const QMimeData *source) const {
    return source && (source->hasText() || source->hasImage());
}

// Every other way of pasting (the edit's own menu, a drop of text) also keeps pictures out of
// the text: only plain text is sent, and an embedded picture would leave a stray object
// character in it.
void MessageInput::insertFromMimeData(const QMimeData *source) {
    if (const QImage picture = image_of(source); !picture.isNull()) {
        emit image_pasted(picture);
        return;
    }
    if (source && source->hasText())
        insertPlainText(source->text());
}

} // namespace lintor
