#pragma once

#include "screenshot/element_snapper.h"
#include "screenshot/snap_source.h"

#include <memory>

namespace lintor {

// The overlay's snapping source on a desktop that tells us its windows: the top-level window
// frames of a snapshot taken as the tool opens, and the elements inside them from the probe of
// ElementSnapper. `for_desktop()` takes that snapshot (X11 or Windows) and falls back to
// NullSnapSource where neither is at hand (Wayland, offscreen, macOS).
class ElementSnapSource : public SnapSource {
    Q_OBJECT

public:
    ElementSnapSource(QList<ScreenMapping> screens, QList<ElementSnapper::Window> windows,
                      ElementSnapper::Options options, QObject *parent = nullptr);

    // Call before the overlay shows, so that it is never among the windows.
    static std::unique_ptr<SnapSource> for_desktop();

    QList<QRect> window_rects() const override { return m_window_rects; }
    void request(const QPoint &point) override { m_snapper.request(point); }
    void forget_last_point() override { m_snapper.last_point.reset(); }
    void stop() override { m_snapper.stop(); }

private:
    ElementSnapper m_snapper;
    QList<QRect> m_window_rects;
};

} // namespace lintor
