#pragma once

#include <QFrame>

class QToolButton;

namespace lintor {

// What a guest gets instead of the composer: a local preview of the couple's interactions.
class GuestTools : public QFrame {
    Q_OBJECT

public:
    static constexpr int HEIGHT = 44;

    explicit GuestTools(QWidget *parent = nullptr);

    QToolButton *interaction_button() const { return m_interaction_button; }

signals:
    void interaction_clicked();

private:
    QToolButton *m_interaction_button = nullptr;
};

} // namespace lintor
