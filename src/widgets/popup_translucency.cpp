#include "widgets/popup_translucency.h"

#include "window_system/window_system.h"

#include <QEvent>
#include <QWidget>

namespace lintor {

PopupTranslucency::PopupTranslucency(QWidget &popup, Apply restyle)
    : QObject(&popup), m_popup(popup), m_apply(std::move(restyle)) {
    WindowSystem &system = WindowSystem::shared();
    connect(&system, &WindowSystem::compositing_changed, this, &PopupTranslucency::follow);
    m_popup.installEventFilter(this);
    m_wanted = system.compositing();
    apply(m_wanted);
}

void PopupTranslucency::follow(bool compositing) {
    m_wanted = compositing;
    if (m_popup.isHidden())
        apply(compositing);
}

bool PopupTranslucency::eventFilter(QObject *watched, QEvent *event) {
    // After the hide has run its course: the window is not dropped in the middle of it.
    if (watched == &m_popup && event->type() == QEvent::Hide && m_wanted != m_translucent)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_popup.isHidden() && m_wanted != m_translucent)
                    apply(m_wanted);
            },
            Qt::QueuedConnection);
    return false;
}

void PopupTranslucency::apply(bool translucent) {
    const bool created = m_popup.testAttribute(Qt::WA_WState_Created);
    const bool changed = translucent != m_translucent;
    m_translucent = translucent;
    m_popup.setAttribute(Qt::WA_TranslucentBackground, translucent);
    // A native window keeps the visual it was made with: setting the flags again on the hidden
    // popup drops it, and the next show makes one with or without an alpha channel.
    if (created && changed)
        m_popup.setWindowFlags(m_popup.windowFlags());
    m_apply(translucent);
}

} // namespace lintor
