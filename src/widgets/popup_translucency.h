#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace lintor {

// Gives a popup that draws rounded corners or a soft shadow on a translucent window the form the
// screen can show: translucent while a compositing manager runs; opaque where none does, since
// the X server then shows every translucent pixel black (thick black frames round a menu).
// `restyle(translucent)` restyles the popup for a form (square corners, no shadow margin) and is
// called once at construction and again at each change. A change that comes while the popup is
// shown waits until it hides, so an open menu never loses its window under the pointer.
//
// GUI thread only; owned by the popup.
class PopupTranslucency : public QObject {
    Q_OBJECT

public:
    using Apply = std::function<void(bool translucent)>;

    PopupTranslucency(QWidget &popup, Apply restyle);

    bool translucent() const { return m_translucent; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(bool compositing);
    void apply(bool translucent);

    QWidget &m_popup;
    Apply m_apply;
    bool m_translucent = true;
    bool m_wanted = true;
};

} // namespace lintor
