#include "widgets/vector_icon_engine.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace lintor {

VectorIconEngine::VectorIconEngine(QString name, IconTone tone) : m_name(std::move(name)), m_tone(tone) {}

VectorIconEngine::~VectorIconEngine() = default;

QSvgRenderer *VectorIconEngine::renderer_for(const QColor &colour) {
    auto &renderer = m_renderers[colour.rgb()];
    if (!renderer)
        renderer = std::make_shared<QSvgRenderer>(svg_bytes(m_name, colour));
    return renderer.get();
}

void VectorIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) {
    const QColor colour = mode == QIcon::Disabled ? DISABLED_ICON_COLOR : tone_color(m_tone);
    QSvgRenderer *renderer = renderer_for(colour);
    if (renderer->isValid())
        renderer->render(painter, QRectF(rect));
}

QPixmap VectorIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) {
    QPixmap result(size);
    result.fill(Qt::transparent);
    if (!size.isEmpty()) {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    }
    return result;
}

QPixmap VectorIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // QIcon of these versions hands engines the size already multiplied by the scale.
    const QSize device_size = size;
#else
    const QSize device_size(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale)));
#endif
    QPixmap result = pixmap(device_size, mode, state);
    result.setDevicePixelRatio(scale);
    return result;
}

QIconEngine *VectorIconEngine::clone() const {
    return new VectorIconEngine(m_name, m_tone);
}

QString VectorIconEngine::key() const {
    return QStringLiteral("lintor.VectorIconEngine");
}

// A QIcon reports itself null when its engine says so; an icon whose file is missing still is a
// real (blank) icon so that buttons keep their layout.
bool VectorIconEngine::isNull() {
    return false;
}

} // namespace lintor
