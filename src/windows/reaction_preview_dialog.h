#pragma once

#include <QDialog>

namespace lintor {

class ChatReactionLabel;

// The reaction preview: a small non-modal dialog playing one reaction at up to 360 px.
class ReactionPreviewDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int MAXIMUM = 360;

    ReactionPreviewDialog(const QString &path, const QString &content, QWidget *parent = nullptr);

    ChatReactionLabel *reaction_label() const { return m_label; }

private:
    ChatReactionLabel *m_label;
};

} // namespace lintor
