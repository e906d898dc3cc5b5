#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace lintor::artgen {

// A review page for one group: each row shows an animation's caption, a few of its frames on
// a light and a dark backdrop at the pet's standard size, and one frame at the small size.
class ContactSheet {
public:
    void add_animation(const QString &title, const QList<QImage> &frames);
    void add_still(const QString &title, const QImage &image);
    bool save(const QString &path) const;

private:
    struct Row {
        QString title;
        QList<QImage> frames;
    };
    QList<Row> rows_;
};

} // namespace lintor::artgen
