/*
 * Builds a dialog around a single reaction label, which is already set playing when the
 * constructor returns.
 */
#include "windows/reaction_preview_dialog.h"

#include "windows/chat_reaction_label.h"

#include <QVBoxLayout>

namespace lintor {

ReactionPreviewDialog::ReactionPreviewDialog(const QString &path, const QString &content, QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("表情"));
    setModal(false);
    setStyleSheet(QStringLiteral(
        "QDialog { background: #FFFDFC; }"
        "QToolButton { padding: 8px; background: #FFF0ED; border: none; border-radius: 6px; }"));
    auto *layout = new QVBoxLayout(this);
    // The dialog is the label's parent, so the label is deleted with it.
    m_label = new ChatReactionLabel(path, content, MAXIMUM, this);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    m_label->set_playing(true);
}

} // namespace lintor
