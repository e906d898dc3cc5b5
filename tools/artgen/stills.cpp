// Still pictures: avatar presets, the application icon and the macOS template icons.

#include "artgen/character_painter.h"
#include "artgen/props.h"
#include "artgen/scene_kit.h"
#include "artgen/scenes.h"

#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>

namespace lintor::artgen {

using namespace kit;
namespace P = props;

namespace {

// Side of the avatar canvas in pixels. bust() and the absolute prop positions in avatars() are
// written for 256, so changing this value alone would resize the backdrop but not move them.
constexpr int AVATAR = 256;

// An opaque canvas has no alpha channel and starts white; the other kind starts fully transparent.
// The fill is needed because a new QImage holds uninitialised pixels.
QImage canvas(int size, bool opaque = false) {
    QImage image(size, size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::white : Qt::transparent);
    return image;
}

// Covers the whole square, so even the PNG avatars end up without transparent corners. The two
// pale circles scale with size: at 256 the larger one is centred near (51, 46) with a radius of
// about 31. The painter keeps the no-pen, translucent-white state afterwards, so later drawing has
// to set its own pen and brush.
void backdrop(QPainter &p, int size, const QColor &top, const QColor &bottom) {
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRect(0, 0, size, size), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(QPointF(size * 0.2, size * 0.18), size * 0.12, size * 0.12);
    p.drawEllipse(QPointF(size * 0.86, size * 0.3), size * 0.07, size * 0.07);
}

// Starting pose for every avatar: centred horizontally, with the base point at y = 266, ten pixels
// below the bottom edge of the 256 canvas. Shadow and feet are therefore switched off.
Pose bust(Skin skin) {
    Pose pose = stand(skin);
    pose.base = {128, 266};
    pose.scale = 1.05;
    pose.shadow = false;
    pose.feet = false;
    return pose;
}

// One avatar preset. The file extension also selects the canvas and image format, and either
// callback may be empty.
struct Avatar {
    QString file;
    Skin skin;
    QColor top, bottom;
    std::function<void(QPainter &, Pose &)> before; // adjusts the pose, draws behind
    // Receives the pose as `before` left it, so props anchored to it line up with the painted
    // character; what it draws lands on top.
    std::function<void(QPainter &, const Pose &)> after;
};

// Layers the picture from back to front: backdrop, `before`, character, `after`. The order matters
// because `before` must change the pose ahead of painting, and anything it draws has to survive
// the backdrop fill.
QImage draw_avatar(const Avatar &avatar) {
    const bool jpeg = avatar.file.endsWith(QLatin1String(".jpg"));
    // JPEG cannot store alpha, so it gets the opaque canvas.
    QImage image = canvas(AVATAR, jpeg);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    backdrop(p, AVATAR, avatar.top, avatar.bottom);
    Pose pose = bust(avatar.skin);
    // The test is required: calling an empty std::function throws.
    if (avatar.before)
        avatar.before(p, pose);
    CharacterPainter::paint(p, pose);
    if (avatar.after)
        avatar.after(p, pose);
    // Painting ends explicitly because the image is returned while the painter is still in scope.
    p.end();
    return image;
}

QList<Avatar> avatars() {
    const auto cheeks = [](QPainter &, Pose &pose) {
        pose.eyes = Eyes::Happy;
        pose.mouth = Mouth::Cat;
        pose.blush = 2.2;
        pose.arm_left = pose.arm_right = -125;
        pose.arm_length = 0.95;
    };
    // Shared by both skins: the accessory stays on for brown and goes off for white. The bow
    // itself comes from each entry's `after`.
    const auto bow_tie = [](QPainter &, Pose &pose) {
        pose.eyes = Eyes::Open;
        pose.mouth = Mouth::Smile;
        pose.accessory = pose.skin == Skin::Brown;
    };
    // write_stills() saves the entries in this order. A nullptr becomes an empty callback, which
    // draw_avatar() skips.
    return {
        {QStringLiteral("brown.jpg"), Skin::Brown, QColor("#FFE9DA"), QColor("#FFD2BE"), nullptr, nullptr},
        {QStringLiteral("brown_cheeks.png"), Skin::Brown, QColor("#FFE3EA"), QColor("#FFC7D4"), cheeks,
         nullptr},
        {QStringLiteral("brown_bow.png"), Skin::Brown, QColor("#E2F0FF"), QColor("#C4DDF7"), bow_tie,
         [](QPainter &p, const Pose &pose) {
             P::bow(p, CharacterPainter::at(pose, 0, 62), 64, QColor("#F05047"));
         }},
        {QStringLiteral("brown_flowers.png"), Skin::Brown, QColor("#E9F7E2"), QColor("#C9EBBE"),
         [](QPainter &, Pose &pose) {
             pose.eyes = Eyes::Happy;
             pose.mouth = Mouth::Laugh;
             pose.mouth_open = 0.4;
         },
         [](QPainter &p, const Pose &pose) {
             P::flower(p, CharacterPainter::at(pose, -62, 196), 44, QColor("#FF8FA3"), 10);
             P::flower(p, CharacterPainter::at(pose, -22, 212), 36, QColor("#FFFFFF"), -8);
             P::flower(p, CharacterPainter::at(pose, 60, 200), 40, QColor("#FFC93C"), 20);
         }},
        {QStringLiteral("brown_stars.png"), Skin::Brown, QColor("#ECE6FF"), QColor("#CFC5F5"),
         [](QPainter &, Pose &pose) {
             pose.eyes = Eyes::Sparkly;
             pose.mouth = Mouth::Open;
             pose.mouth_open = 0.4;
         },
         [](QPainter &p, const Pose &) {
             // These props use fixed canvas coordinates instead of CharacterPainter::at(), so they
             // stay put if the pose's base or scale changes.
             P::star(p, QPointF(40, 60), 40, P::GOLD, -12);
             P::star(p, QPointF(220, 52), 32, P::GOLD, 14);
             P::sparkle(p, QPointF(214, 150), 24, QColor("#FFFFFF"));
             P::sparkle(p, QPointF(36, 150), 18, QColor("#FFFFFF"));
         }},
        {QStringLiteral("brown_pig.png"), Skin::Brown, QColor("#FFE3EA"), QColor("#FFC2CF"),
         [](QPainter &, Pose &pose) {
             pose.eyes = Eyes::Happy;
             pose.mouth = Mouth::Smile;
             pose.blush = 1.8;
         },
         [](QPainter &p, const Pose &pose) {
             // The 12 is added after face() has returned, so it is a shift in canvas pixels and
             // does not grow with pose.scale.
             P::pig_snout(p, CharacterPainter::face(pose) + QPointF(0, 12), 44);
         }},
        {QStringLiteral("white.png"), Skin::White, QColor("#E3F1FB"), QColor("#C9E2F4"), nullptr, nullptr},
        {QStringLiteral("white_cheeks.png"), Skin::White, QColor("#FFE3EA"), QColor("#FFC7D4"), cheeks,
         nullptr},
        {QStringLiteral("white_bow.png"), Skin::White, QColor("#FFF1DC"), QColor("#FFDDB3"), bow_tie,
         [](QPainter &p, const Pose &pose) {
             P::bow(p, CharacterPainter::at(pose, 0, 62), 64, QColor("#F05047"));
             P::bow(p, CharacterPainter::at(pose, 52, 206), 46, QColor("#FF8FA3"), 18);
         }},
        {QStringLiteral("white_tiger.png"), Skin::White, QColor("#FFF0D6"), QColor("#FFD9A0"),
         [](QPainter &, Pose &pose) {
             pose.eyes = Eyes::Angry;
             pose.mouth = Mouth::Open;
             pose.mouth_open = 0.6;
             pose.arm_left = pose.arm_right = 130;
         },
         [](QPainter &p, const Pose &pose) {
             P::tiger_stripes(p, CharacterPainter::face(pose), 200);
             P::label(p, QPointF(214, 60), QStringLiteral("嗷"), 36, QColor("#E08A2E"), 12);
         }},
        {QStringLiteral("white_sweater.png"), Skin::White, QColor("#F3ECFF"), QColor("#DCD0F7"),
         [](QPainter &, Pose &pose) {
             pose.eyes = Eyes::Closed;
             pose.mouth = Mouth::Cat;
             pose.accessory = false;
         },
         [](QPainter &p, const Pose &pose) {
             // A knitted jumper in place of the scarf: ribbed band and a heart patch.
             const QPointF c = CharacterPainter::at(pose, 0, 30);
             QPainterPath jumper;
             // The body reaches 100 px to either side of c, 40 px above it and 50 px below.
             jumper.addRoundedRect(QRectF(c.x() - 100, c.y() - 40, 200, 90), 30, 30);
             p.setPen(QPen(QColor("#C99A2E"), 5));
             p.setBrush(QColor("#FFD66B"));
             p.drawPath(jumper);
             p.setPen(QPen(QColor("#F1BE45"), 4));
             // Nine ribs, 20 px apart, run from c.x - 80 to c.x + 80, leaving 20 px free at each
             // side. They start 6 px below the jumper's top edge.
             for (int i = 0; i < 9; ++i)
                 p.drawLine(QPointF(c.x() - 80 + i * 20, c.y() - 34),
                            QPointF(c.x() - 80 + i * 20, c.y() - 18));
             P::heart(p, c + QPointF(0, 10), 34, P::HEART);
         }},
        {QStringLiteral("white_sunflower.png"), Skin::White, QColor("#E9F7E2"), QColor("#BFE4B3"),
         [](QPainter &p, Pose &pose) {
             pose.eyes = Eyes::Happy;
             pose.mouth = Mouth::Laugh;
             pose.mouth_open = 0.5;
             const QPointF face = CharacterPainter::face(pose);
             p.setPen(QPen(QColor("#C98A00"), 4));
             p.setBrush(QColor("#FFC93C"));
             // Petals are drawn in `before` so that the character covers their inner ends. Each is
             // centred 118 px from the pivot with a half-length of 36, so it spans 82 to 154 px.
             // The step is about 25.7 degrees; petal 7 is turned by 180 and points straight down.
             for (int i = 0; i < 14; ++i) {
                 // Save and restore keep each translation and rotation from adding to the previous
                 // petal's.
                 p.save();
                 p.translate(face + QPointF(0, -10));
                 p.rotate(i * 360.0 / 14);
                 p.drawEllipse(QPointF(0, -118), 20, 36);
                 p.restore();
             }
         },
         [](QPainter &p, const Pose &) {
             P::sunflower(p, QPointF(222, 226), 50, 10);
         }},
    };
}

// Draws the character on a rounded square for the dock, or on a circle otherwise. All coordinates
// are in a 512-unit space that the painter scales to the requested size.
QImage logo(int size, bool dock) {
    QImage image = canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 512.0, size / 512.0);
    QPainterPath tile;
    if (dock)
        tile.addRoundedRect(QRectF(52, 52, 408, 408), 92, 92);
    else
        tile.addEllipse(QPointF(256, 256), 236, 236);
    QRadialGradient g(QPointF(200, 160), 380);
    g.setColorAt(0, QColor("#FFB28A"));
    g.setColorAt(1, QColor("#F0604F"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 40, 30, 50));
    // The tile's shadow, 8 units lower and painted first, so only the rim below the tile remains
    // visible.
    p.drawPath(tile.translated(0, 8));
    p.setBrush(g);
    p.drawPath(tile);
    // Set after the shadow, which would otherwise be cut away; from here on the character cannot
    // spill over the tile's edge.
    p.setClipPath(tile);
    Pose pose = stand(Skin::Brown);
    // Close enough that the face carries the icon at 16 px, far enough to keep both ears.
    pose.scale = dock ? 1.7 : 1.9;
    pose.base = {256, dock ? 452.0 : 470.0};
    pose.shadow = false;
    pose.eyes = Eyes::Open;
    pose.mouth = Mouth::Cat;
    pose.blush = 1.4;
    pose.arms = false;
    pose.feet = false;
    CharacterPainter::paint(p, pose);
    p.end();
    return image;
}

// Menu-bar template: an opaque black bear head whose eyes and muzzle are cut out, so the
// system can tint it for light and dark menu bars.
QImage template_icon(int size) {
    QImage image = canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on an 18-unit grid, so size 36 gives s = 2 and the same drawing at
    // double resolution.
    const double s = size / 18.0;
    QPainterPath head;
    head.addEllipse(QPointF(9 * s, 10 * s), 7.4 * s, 6.6 * s);
    head.addEllipse(QPointF(3.6 * s, 4.4 * s), 2.5 * s, 2.5 * s);
    head.addEllipse(QPointF(14.4 * s, 4.4 * s), 2.5 * s, 2.5 * s);
    QPainterPath holes;
    holes.addEllipse(QPointF(6.3 * s, 9.2 * s), 1.15 * s, 1.3 * s);
    holes.addEllipse(QPointF(11.7 * s, 9.2 * s), 1.15 * s, 1.3 * s);
    QPainterPath muzzle;
    muzzle.addEllipse(QPointF(9 * s, 12.8 * s), 2.6 * s, 1.9 * s);
    QPainterPath nose;
    nose.addEllipse(QPointF(9 * s, 12.2 * s), 1.0 * s, 0.75 * s);
    // Taking the nose out of the muzzle hole leaves it as a solid island inside the cut-out.
    holes.addPath(muzzle.subtracted(nose));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(head.simplified().subtracted(holes));
    p.end();
    return image;
}

} // namespace

// Writes every still below root and returns the ones that saved, with paths relative to root. A
// picture that fails to save is left out of the list, and the rest are still attempted.
QList<std::pair<QString, QImage>> write_stills(const QString &root) {
    QList<std::pair<QString, QImage>> written;
    auto save = [&](const QString &path, const QImage &image, const char *format, int quality = -1) {
        const QString target = root + QLatin1Char('/') + path;
        // Creates missing parent folders, such as icons/macos. Its result is not checked; if the
        // folder cannot be made, the save below fails instead.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (image.save(target, format, quality))
            written.append({path, image});
    };
    for (const Avatar &avatar : avatars()) {
        const QString path = QStringLiteral("avatars/") + avatar.file;
        // Must agree with the suffix test in draw_avatar(), which picks the canvas for the same
        // format. Quality -1 means Qt's default.
        const bool jpeg = avatar.file.endsWith(QLatin1String(".jpg"));
        save(path, draw_avatar(avatar), jpeg ? "JPG" : "PNG", jpeg ? 90 : -1);
    }
    save(QStringLiteral("icons/kezu_logo.png"), logo(512, false), "PNG");
    save(QStringLiteral("icons/macos/kezu_dock.png"), logo(512, true), "PNG");
    save(QStringLiteral("icons/macos/kezu_status.png"), template_icon(18), "PNG");
    save(QStringLiteral("icons/macos/kezu_status@2x.png"), template_icon(36), "PNG");
    return written;
}

} // namespace lintor::artgen
