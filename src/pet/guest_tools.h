#pragma once

#include <QFrame>

class QToolButton;

namespace lintor {

// What a guest gets instead of the composer: local previews of the reactions and of the
// couple's interactions.
class GuestTools : public QFrame {
    Q_OBJECT

public:
    static constexpr int HEIGHT = 44;

    explicit GuestTools(QWidget *parent = nullptr);

    QToolButton *reaction_button() const { return m_reaction_button; }
    QToolButton *interaction_button() const { return m_interaction_button; }

signals:
    void reaction_clicked();
    void interaction_clicked();

private:
    QToolButton *m_reaction_button = nullptr;
    QToolButton *m_interaction_button = nullptr;
};

} // namespace lintor
