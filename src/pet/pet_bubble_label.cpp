/*
 * Draws the style sheet's card and then the text itself, line by line, without QLabel's text
 * painting. fitted_lines breaks the text, text_rect gives the width it may use, and paintEvent
 * centres the resulting block. shown_lines computes the lines anew on each call, so they follow
 * the current text, font and size.
 */
#include "pet/pet_bubble_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>

namespace lintor {

PetBubbleLabel::PetBubbleLabel(QWidget *parent) : QLabel(parent) {}

QStringList PetBubbleLabel::fitted_lines(const QString &text, const QFont &font, int width, int max_lines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0 || max_lines <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where it can, and inside a word that is wider than the line, such as a
    // long URL.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before textLength() is read, since it decides how much text the
        // line takes.
        line.setLineWidth(width);
        // With a limit of 3 this is reached when two lines are stored; with a limit of 1, at the
        // very first line.
        if (lines.size() == max_lines - 1) {
            // The last line takes the rest of the text, elided if it is longer.
            const QString rest = text.mid(line.textStart()).trimmed();
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QRect PetBubbleLabel::text_rect() const {
    // The style sheet's horizontal padding and border, as QLabel would keep them; vertically only
    // the border, so three lines fit the card at every size.
    const QRect contents = contentsRect();
    return QRect(contents.left(), 1, contents.width(), height() - 2);
}

QStringList PetBubbleLabel::shown_lines() const {
    return fitted_lines(text(), font(), text_rect().width());
}

void PetBubbleLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // Painting the widget primitive gives the card its background and border. Calling
    // QLabel::paintEvent instead would draw the label's text a second time.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    const QStringList lines = shown_lines();
    if (lines.isEmpty())
        return;
    const QFontMetrics metrics(font());
    const QRect area = text_rect();
    const int line_height = metrics.lineSpacing();
    const int block = int(lines.size()) * line_height;
    // Three lines of 18 px in an area 60 px high leave 6 px, so the block starts 3 px down. A
    // block taller than the area starts at its top, which keeps the first line whole.
    int y = area.top() + std::max(0, (area.height() - block) / 2);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    for (const QString &line : lines) {
        painter.drawText(QRect(area.left(), y, area.width(), line_height), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += line_height;
    }
}

} // namespace lintor
