// Renders the shared widgets to PNG files for a visual check:
//   render_widgets [output folder]   (default: ./widget-renders)
#include "widgets/animation_movie.h"
#include "widgets/hi_dpi_movie_label.h"
#include "widgets/image_viewer.h"
#include "widgets/kezu_combo_box.h"
#include "widgets/kezu_context_menu.h"
#include "widgets/kezu_line_edit.h"
#include "widgets/kezu_plain_text_edit.h"
#include "widgets/kezu_push_button.h"
#include "widgets/kezu_tool_button.h"
#include "widgets/zoomable_image_view.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace lintor;

namespace {

// Paints the grab over an opaque backdrop before writing it, so areas the widget left transparent
// appear in the PNG as the backdrop colour instead of as alpha.
void save(const QPixmap &pixmap, const QString &path, const QColor &backdrop = QColor(0xE9E4E1)) {
    QPixmap flat(pixmap.size());
    // size() counts device pixels, while drawPixmap works in logical units. With a 380 x 420 grab
    // at ratio 2, the picture is drawn 190 x 210 logical units large; with the ratio copied that
    // covers all of flat, and without it only the top left quarter would be filled.
    flat.setDevicePixelRatio(pixmap.devicePixelRatio());
    flat.fill(backdrop);
    // The temporary painter is destroyed at the end of this statement, so painting is finished
    // before the pixmap is saved.
    QPainter(&flat).drawPixmap(0, 0, pixmap);
    flat.save(path);
    std::printf("%s\n", qPrintable(path));
}

// Builds one menu holding each look an entry can have: with and without an icon, checked,
// disabled, accented and with a submenu. The menu lives on the stack, so it closes when the
// function returns its grab.
QPixmap render_menu() {
    KezuContextMenu menu;
    menu.addAction(kezu_icon(QStringLiteral("message-circle")), QStringLiteral("打开Kezu"));
    menu.addSeparator();
    KezuContextMenu *status = menu.add_kezu_menu(FluentIcon::EMOJI_TAB_SYMBOLS, QStringLiteral("设置状态"));
    // An action group is exclusive by default, so at most one of the three labels can be checked
    // at a time. The submenu is the group's parent and deletes it.
    auto *group = new QActionGroup(status);
    for (const char *label : {"摸鱼中", "上班中", "想你啦"}) {
        QAction *action = status->addAction(QString::fromUtf8(label));
        action->setCheckable(true);
        group->addAction(action);
    }
    menu.addAction(kezu_icon(FluentIcon::CLIPPING_TOOL), QStringLiteral("截图"));
    menu.addAction(kit_icon(FluentIcon::QUICK_NOTE), QStringLiteral("小纸条"));
    menu.addSeparator();
    QAction *locked = menu.addAction(QStringLiteral("锁定位置"));
    locked->setCheckable(true);
    locked->setChecked(true);
    QAction *disabled = menu.addAction(kezu_icon(FluentIcon::UPDATE), QStringLiteral("检查更新"));
    disabled->setEnabled(false);
    menu.addAction(kezu_icon(QStringLiteral("heart-filled"), IconTone::accent), QStringLiteral("取消收藏"));
    // popup() returns at once, whereas exec() would block here until somebody closed the menu.
    menu.popup(QPoint(40, 40));
    // Separators count as actions: index 0 is the first entry, 1 the separator, and 2 the entry
    // with the submenu, which is then drawn highlighted.
    menu.setActiveAction(menu.actions().at(2));
    QApplication::processEvents();
    return menu.grab();
}

// Lays the controls out on one panel, in their normal, primary, checked, disabled and focused
// states. The panel is on the stack and owns every control as its child, so nothing here needs
// deleting by hand.
QPixmap render_kit() {
    QWidget panel;
    panel.setObjectName(QStringLiteral("panel"));
    // The selector names the panel because a bare background rule would also apply to the child
    // widgets and hide their own look.
    panel.setStyleSheet(QStringLiteral("QWidget#panel { background: #FFF7F4; }"));
    auto *grid = new QGridLayout(&panel);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(12);
    auto *plain = new KezuPushButton(QStringLiteral("取消"), &panel);
    auto *primary =
        new KezuPushButton(kezu_icon(FluentIcon::SEND, IconTone::white), QStringLiteral("发送"), &panel);
    primary->set_primary(true);
    auto *off = new KezuPushButton(QStringLiteral("不可用"), &panel);
    off->setEnabled(false);
    grid->addWidget(plain, 0, 0);
    grid->addWidget(primary, 0, 1);
    grid->addWidget(off, 0, 2);
    // This layout starts without a parent; addLayout below hands it to the grid, which then owns
    // it.
    auto *tools = new QHBoxLayout;
    tools->addWidget(new KezuToolButton(FluentIcon::EMOJI_TAB_SYMBOLS, QStringLiteral("表情"), &panel));
    tools->addWidget(new KezuToolButton(FluentIcon::PHOTO, QStringLiteral("图片"), &panel));
    auto *checked = new KezuToolButton(QStringLiteral("pencil"), QStringLiteral("画笔"), &panel);
    checked->setCheckable(true);
    checked->setChecked(true);
    tools->addWidget(checked);
    auto *muted =
        new KezuToolButton(QStringLiteral("wifi-off"), QStringLiteral("离线"), &panel, IconTone::muted);
    muted->setEnabled(false);
    tools->addWidget(muted);
    tools->addWidget(
        new KezuToolButton(QStringLiteral("x"), QStringLiteral("取消"), &panel, IconTone::danger));
    tools->addWidget(
        new KezuToolButton(QStringLiteral("check"), QStringLiteral("完成"), &panel, IconTone::success));
    // The stretch takes up the spare width, so the tool buttons stay together at the left.
    tools->addStretch(1);
    // Row 1, column 0, one row high and three columns wide: the row of tools runs beneath all
    // three push buttons, as do the rows after it.
    grid->addLayout(tools, 1, 0, 1, 3);
    auto *combo = new KezuComboBox(&panel);
    combo->addItems({QStringLiteral("标准  260 × 300"), QStringLiteral("小巧  200 × 230")});
    grid->addWidget(combo, 2, 0, 1, 3);
    auto *search = new KezuLineEdit(&panel);
    search->setPlaceholderText(QStringLiteral("搜索晚安、开心、抱抱…"));
    search->add_leading_icon(kit_icon(FluentIcon::SEARCH));
    search->setClearButtonEnabled(true);
    grid->addWidget(search, 3, 0, 1, 3);
    auto *focused = new KezuLineEdit(&panel);
    focused->setText(QStringLiteral("已聚焦的输入框"));
    grid->addWidget(focused, 4, 0, 1, 3);
    auto *notes = new KezuPlainTextEdit(&panel);
    notes->setPlainText(QStringLiteral("小纸条：\n今天也要开心哦"));
    notes->setFixedHeight(90);
    grid->addWidget(notes, 5, 0, 1, 3);
    panel.resize(420, 400);
    panel.show();
    // Focus goes to the second line edit once the panel is shown, so one picture holds a focused
    // field and, above it, an unfocused one.
    focused->setFocus();
    QApplication::processEvents();
    return panel.grab();
}

// `steps` toolbar zoom steps after fitting: positive zoom in, negative out.
QPixmap render_viewer(const QString &image_path, int steps = 0) {
    ImageViewer viewer;
    bool answered = false;
    // Both signals are connected before show_image is called, so an answer given during that call
    // is not missed. A refusal ends the wait as well; otherwise the loop below would never finish
    // for an image the viewer turns down.
    QObject::connect(&viewer, &ImageViewer::shown, [&] { answered = true; });
    QObject::connect(&viewer, &ImageViewer::refused, [&] { answered = true; });
    viewer.show_image(image_path);
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    viewer.resize(760, 520);
    QApplication::processEvents();
    // Fitting comes after the resize and its events, so the scale is worked out for the 760 x 520
    // viewer and not for its earlier size.
    viewer.view()->fit_image();
    // The sign picks the factor and the magnitude the number of steps: -14 multiplies the zoom by
    // 1 / ZOOM_STEP fourteen times, and 0 leaves the image fitted.
    for (int i = 0; i < std::abs(steps); ++i)
        viewer.view()->zoom_by(steps > 0 ? ZoomableImageView::ZOOM_STEP : 1.0 / ZoomableImageView::ZOOM_STEP);
    QApplication::processEvents();
    return viewer.grab();
}

QPixmap render_combo_popup() {
    KezuComboBox combo;
    combo.addItems({QStringLiteral("小巧  200 × 230"), QStringLiteral("标准  260 × 300"),
                    QStringLiteral("大号  340 × 390")});
    combo.setCurrentIndex(1);
    combo.resize(260, 40);
    combo.show();
    combo.showPopup();
    QApplication::processEvents();
    // The open list is a top-level window of its own, so grabbing the combo box would show only
    // the closed control. The window is reached through the item view inside it.
    QWidget *popup = combo.view()->window();
    return popup->grab();
}

// A detailed 400 x 400 still played through the movie label at a pet's small size, to judge
// sharpness (run with QT_SCALE_FACTOR=2 for a high-DPI screen).
QPixmap render_movie_label(const QTemporaryDir &dir) {
    // The alpha channel keeps the corners around the circle clear, so the frame's background shows
    // through them in the render.
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xC98B5E));
    painter.setPen(QPen(QColor(0x3B2927), 6));
    painter.drawEllipse(QRectF(40, 40, 320, 320));
    painter.setPen(QPen(QColor(0x3B2927), 2));
    // Twelve upright lines, 14 pixels apart from x = 120 to x = 274. Shown at 146 of 400 pixels
    // they are about 5 units apart and under one unit thick, so poor scaling is easy to see.
    for (int i = 0; i < 12; ++i)
        painter.drawLine(QPointF(120 + i * 14, 260), QPointF(120 + i * 14, 300));
    QFont font = painter.font();
    font.setPixelSize(40);
    painter.setFont(font);
    painter.drawText(QRectF(40, 150, 320, 60), Qt::AlignCenter, QStringLiteral("布布"));
    painter.end();
    const QString path = dir.filePath(QStringLiteral("still.png"));
    image.save(path);
    QWidget frame;
    frame.setStyleSheet(QStringLiteral("background: #FFF7F4;"));
    frame.resize(190, 210);
    auto *label = new HiDpiMovieLabel(&frame);
    label->resize(190, 210);
    label->setRenderSize(QSize(146, 146));
    // The label is the movie's parent and the frame is the label's, so all three go when the frame
    // leaves scope.
    QMovie *movie = animation_movie(path, label);
    label->setMovie(movie);
    // Loads the first frame without starting playback, so the grab has a picture to show and is
    // the same on every run.
    movie->jumpToFrame(0);
    frame.show();
    QApplication::processEvents();
    return frame.grab();
}

QString make_picture(const QTemporaryDir &dir) {
    // A new QImage holds undefined pixels; the gradient below covers the whole rectangle, so none
    // of them remain.
    QImage image(900, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(0xFFD9C7));
    sky.setColorAt(1, QColor(0xF47B74));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xFFFDFC));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(450, 300), 160, 160);
    painter.setBrush(QColor(0x8B5E3C));
    painter.drawEllipse(QPointF(395, 270), 22, 22);
    painter.drawEllipse(QPointF(505, 270), 22, 22);
    painter.end();
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    image.save(path);
    return path;
}

// A phone-length screenshot: fitted into the viewer it sits far below the lowest zoom.
QString make_long_screenshot(const QTemporaryDir &dir) {
    QImage image(400, 12000, QImage::Format_RGB32);
    QPainter painter(&image);
    // Sixty bands of 200 pixels fill the 12000 exactly. Their alternating colours and the numbers
    // 1 to 60 drawn later tell which part of the image a zoomed render shows.
    for (int band = 0; band < 60; ++band)
        painter.fillRect(0, band * 200, 400, 200, band % 2 ? QColor(0xFFF7F4) : QColor(0xF3B6B0));
    painter.setPen(QColor(0x3B2927));
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    for (int band = 0; band < 60; ++band)
        painter.drawText(QRect(0, band * 200, 400, 200), Qt::AlignCenter, QString::number(band + 1));
    painter.end();
    const QString path = dir.filePath(QStringLiteral("long.png"));
    image.save(path);
    return path;
}

// A 24 x 24 icon: fitted, far above the highest zoom.
QString make_icon(const QTemporaryDir &dir) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(QColor(0xFFFDFC));
    QPainter painter(&image);
    painter.setBrush(QColor(0xF05047));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(4, 4, 16, 16));
    painter.end();
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    image.save(path);
    return path;
}

} // namespace

int main(int argc, char **argv) {
    // Qt needs the application object before the first widget or pixmap is made, so it comes ahead
    // of every render.
    QApplication application(argc, argv);
    application.setStyleSheet(QStringLiteral("* { font-size: 14px; color: #3B2927; }"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("widget-renders");
    QDir().mkpath(out);
    // Holds the generated source images and deletes them when main returns, so it has to outlive
    // the renders that read them. The finished PNGs go to the output folder instead.
    QTemporaryDir dir;
    save(render_menu(), out + QStringLiteral("/context_menu.png"));
    save(render_kit(), out + QStringLiteral("/kit_widgets.png"));
    save(render_viewer(make_picture(dir)), out + QStringLiteral("/image_viewer.png"));
    const QString screenshot = make_long_screenshot(dir);
    save(render_viewer(screenshot), out + QStringLiteral("/image_viewer_long_fitted.png"));
    save(render_viewer(screenshot, 20), out + QStringLiteral("/image_viewer_long_zoomed_in.png"));
    const QString icon = make_icon(dir);
    save(render_viewer(icon), out + QStringLiteral("/image_viewer_icon_fitted.png"));
    save(render_viewer(icon, -14), out + QStringLiteral("/image_viewer_icon_zoomed_out.png"));
    save(render_combo_popup(), out + QStringLiteral("/combo_popup.png"));
    save(render_movie_label(dir), out + QStringLiteral("/movie_label.png"));
    return 0;
}
