#pragma once

#include <QLineEdit>
#include <QPixmap>

class QAction;
class QLabel;
class QToolButton;

namespace lintor {

// The pet's one-line composer. The text runs along the top; the bottom 34 px hold a toolbar
// with the reaction button (and its dot for reactions released since the user last looked), the
// interaction button and the send button. While the account is not paired ("delivery"
// off) the send button turns into an invitation and is always enabled.
class QuickMessageInput : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int HEIGHT = 68;

    explicit QuickMessageInput(QWidget *parent = nullptr);

    // The toolbar's buttons take the pet's actions as their default actions.
    void install_tools(QAction *reaction_action, QAction *interaction_action);
    void set_delivery_enabled(bool enabled);
    bool delivery_enabled() const { return m_delivery_enabled; }
    // The red dot on the reaction button, and the tooltip that says why it is there.
    void set_release_unread(bool unread);
    // A pasted picture waits in the toolbar, as a thumbnail with a cancel button, until it is
    // sent (Enter, the send button) or cancelled; a newer paste replaces it.
    void set_pending_picture(const QPixmap &picture);
    void clear_pending_picture();
    const QPixmap &pending_picture() const { return m_pending_picture; }
    QLabel *pending_thumbnail() const { return m_pending_thumbnail; }
    QToolButton *pending_cancel_button() const { return m_pending_cancel; }

    QToolButton *reaction_button() const { return m_reaction_button; }
    QLabel *release_dot() const { return m_release_dot; }
    QToolButton *interaction_button() const { return m_interaction_button; }
    QToolButton *send_button() const { return m_send_button; }

signals:
    // The send button: a send while delivery is on, an invitation otherwise.
    void send_clicked();
    void cancelled();
    void image_pasted(const QPixmap &pixmap);
    // After every show and hide, so the pet can move its figure below the open composer.
    void layout_changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void update_send_button();
    void place_toolbar();

    bool m_delivery_enabled = false;
    QWidget *m_toolbar = nullptr;
    QToolButton *m_reaction_button = nullptr;
    QLabel *m_release_dot = nullptr;
    QToolButton *m_interaction_button = nullptr;
    QToolButton *m_send_button = nullptr;
    QLabel *m_pending_thumbnail = nullptr;
    QToolButton *m_pending_cancel = nullptr;
    QPixmap m_pending_picture;
};

} // namespace lintor
