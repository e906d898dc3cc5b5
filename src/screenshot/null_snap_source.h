#pragma once

#include "screenshot/snap_source.h"

namespace lintor {

// A desktop without window or element information: nothing is highlighted and edges never snap.
class NullSnapSource : public SnapSource {
    Q_OBJECT

public:
    using SnapSource::SnapSource;

    QList<QRect> window_rects() const override { return {}; }
    void request(const QPoint &) override {}
    void stop() override {}
};

} // namespace lintor
