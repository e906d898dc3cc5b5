#pragma once

#include <QLineEdit>
#include <QPixmap>

#include <functional>

class QAction;
class QLabel;
class QToolButton;

namespace lintor {

// The pet's one-line composer. The text runs along the top; the bottom 34 px hold a toolbar
// with the reaction and interaction buttons and the send button. While the account is not
// paired ("delivery" off) the send button turns into an invitation and is always enabled.
class QuickMessageInput : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int HEIGHT = 68;

    explicit QuickMessageInput(QWidget *parent = nullptr);

    void install_tools(QAction *reaction_action, QAction *interaction_action,
                       std::function<void()> send_callback);
    void update_send_button();
    void set_delivery_enabled(bool enabled);
    bool delivery_enabled() const { return m_delivery_enabled; }
    void set_release_unread(bool unread);
    // Hides the reaction button while no reaction picker exists.
    void set_reaction_button_visible(bool visible);

    QToolButton *reaction_button() const { return m_reaction_button; }
    QToolButton *interaction_button() const { return m_interaction_button; }
    QToolButton *send_button() const { return m_send_button; }
    QLabel *release_dot() const { return m_release_dot; }

signals:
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
    void place_toolbar();

    bool m_delivery_enabled = false;
    QWidget *m_toolbar = nullptr;
    QToolButton *m_reaction_button = nullptr;
    QToolButton *m_interaction_button = nullptr;
    QToolButton *m_send_button = nullptr;
    QLabel *m_release_dot = nullptr;
};

} // namespace lintor
