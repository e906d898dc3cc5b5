#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lintor {

class InlineTransferRow;
class MessageInput;
class PendingPictureBar;

// Composer tools whose features come later. Each starts switched off (its button hidden; a pasted
// picture answered with a notice at the input instead of a request) and is switched on once the
// feature behind it exists.
enum class ComposerFeature { ReactionPicker, Screenshot, PicturePaste };

// The lower part of the chat page ("chatComposer"): tool row, inline uploads, the reference bar
// and the input with its send button. It knows nothing of references or messages beyond showing
// the bar's text; what the user asks for leaves as signals.
class ChatComposer : public QWidget {
    Q_OBJECT

public:
    explicit ChatComposer(QWidget *parent = nullptr);

    void set_sending_enabled(bool enabled);
    bool sending_enabled() const { return m_sending_enabled; }

    void set_feature_enabled(ComposerFeature feature, bool enabled);
    bool feature_enabled(ComposerFeature feature) const;

    void show_reference(const QString &text);
    void hide_reference();
    bool reference_visible() const;
    QString reference_text() const;

    InlineTransferRow *add_transfer_row();
    int transfer_row_count() const;

    MessageInput *input() const { return m_input; }
    QPushButton *send_button() const { return m_send_button; }
    QToolButton *reaction_button() const { return m_reaction_button; }
    QToolButton *screenshot_button() const { return m_screenshot_button; }
    QToolButton *image_button() const { return m_image_button; }
    QToolButton *file_button() const { return m_file_button; }
    QWidget *transfer_area() const { return m_transfer_area; }
    PendingPictureBar *pending_picture_bar() const { return m_pending_picture; }

    // Sends what the composer holds unless sending is off: a pasted picture waiting above the
    // input (as image_pasted), then the input's text, trimmed, unless it is blank.
    void submit();

signals:
    void text_submitted(const QString &text);
    void typing_changed(bool typing);
    // Only with ComposerFeature::PicturePaste on, once the user sends the pasted picture shown.
    void image_pasted(const QImage &picture);
    void reference_cleared();
    void screenshot_requested();
    // The reaction button's top-left corner moved 8 px up, in screen coordinates.
    void reaction_picker_requested(const QPoint &anchor);
    void image_button_clicked();
    void file_button_clicked();

private:
    void on_picture_pasted(const QImage &picture);
    void on_text_changed();
    void update_send_button();
    bool has_text() const;
    bool send_pending_picture();

    bool m_sending_enabled = true;
    bool m_picture_paste_enabled = false;
    QToolButton *m_reaction_button;
    QToolButton *m_screenshot_button;
    QToolButton *m_image_button;
    QToolButton *m_file_button;
    QWidget *m_transfer_area;
    QVBoxLayout *m_transfer_layout;
    QWidget *m_reference_bar;
    QLabel *m_reference_label;
    PendingPictureBar *m_pending_picture;
    MessageInput *m_input;
    QPushButton *m_send_button;
};

} // namespace lintor
