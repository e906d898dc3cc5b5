#pragma once

#include "widgets/kezu_icon.h"

#include <QHash>
#include <QIconEngine>
#include <QRgb>

#include <memory>

class QSvgRenderer;

namespace lintor {

// Paints one outline icon in its tone, or in DISABLED_ICON_COLOR in the disabled mode. Keeps one
// renderer per colour it has painted with, so repainting never re-parses the SVG.
class VectorIconEngine : public QIconEngine {
public:
    VectorIconEngine(QString name, IconTone tone);
    ~VectorIconEngine() override;

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QIconEngine *clone() const override;
    QString key() const override;
    bool isNull() override;

    const QString &name() const { return m_name; }
    IconTone tone() const { return m_tone; }

private:
    QSvgRenderer *renderer_for(const QColor &colour);

    QString m_name;
    IconTone m_tone;
    QHash<QRgb, std::shared_ptr<QSvgRenderer>> m_renderers;
};

} // namespace lintor
