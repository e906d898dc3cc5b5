// Writes the application icon into a hicolor theme tree at every size panels and menus ask for,
// so that none of them scales the 512 px logo down itself:
//
//     lintor-hicolor-icons <logo.png> <output folder>    (writes <output>/<N>x<N>/apps/lintor.png)
//
// The result depends only on the logo: the same input gives the same files byte for byte.
#include <QDir>
#include <QImage>
#include <QImageWriter>

#include <cstdio>

namespace {

const int SIZES[] = {16, 24, 32, 48, 64, 128, 256, 512};

// Halving steps before the last smooth scale keep the small sizes from going soft or aliased:
// each step averages neighbouring pixels in pairs, as a box filter of the full reduction would.
QImage scaled_to(QImage image, int size) {
    while (image.width() >= size * 2)
        image = image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    if (image.width() != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("usage: lintor-hicolor-icons <logo.png> <output folder>\n", stderr);
        return 2;
    }
    QImage logo(QString::fromLocal8Bit(argv[1]));
    if (logo.isNull() || logo.width() != logo.height()) {
        std::fprintf(stderr, "lintor-hicolor-icons: %s is no square picture\n", argv[1]);
        return 1;
    }
    logo = logo.convertToFormat(QImage::Format_ARGB32);
    // Scaling averages premultiplied pixels, so transparent edges do not darken.
    const QImage premultiplied = logo.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QString output = QString::fromLocal8Bit(argv[2]);
    for (int size : SIZES) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(output).arg(size);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "lintor-hicolor-icons: cannot create %s\n", qPrintable(folder));
            return 1;
        }
        const QImage icon = size == logo.width()
                                ? logo
                                : scaled_to(premultiplied, size).convertToFormat(QImage::Format_ARGB32);
        QImageWriter writer(folder + QStringLiteral("/lintor.png"), "png");
        writer.setCompression(9);
        if (!writer.write(icon)) {
            std::fprintf(stderr, "lintor-hicolor-icons: %s\n", qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
