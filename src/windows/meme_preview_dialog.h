#pragma once

#include <QDialog>

namespace lintor {

class ChatMemeLabel;

// The reaction preview: a small non-modal dialog playing one reaction at up to 360 px.
class MemePreviewDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int MAXIMUM = 360;

    MemePreviewDialog(const QString &path, const QString &content, QWidget *parent = nullptr);

    ChatMemeLabel *meme_label() const { return m_label; }

private:
    ChatMemeLabel *m_label;
};

} // namespace lintor
