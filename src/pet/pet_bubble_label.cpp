/*
 * Draws the bubble's text itself instead of leaving it to QLabel, so that it can limit the lines,
 * elide them and tell which link lies under a point. fit() breaks the message into lines that
 * remember their position in the full text, shown() adds the detail line, and placed_lines() turns
 * them into positioned layouts with link formats. Painting and link_at() both go through
 * placed_lines(), so a link is found where it is drawn. The layout is not cached but recomputed
 * from the current text, font and size on each call.
 */
#include "pet/pet_bubble_label.h"

#include "common/web_links.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>

namespace lintor {

namespace {

// Uses isSpace(), the same test as QString::trimmed(), so the count matches what trimming removes
// from the front.
qsizetype leading_spaces(QStringView text) {
    qsizetype count = 0;
    while (count < text.size() && text[count].isSpace())
        ++count;
    return count;
}

} // namespace

PetBubbleLabel::PetBubbleLabel(QWidget *parent) : QLabel(parent) {}

QList<PetBubbleLabel::Line> PetBubbleLabel::fit(const QString &text, const QFont &font, int width,
                                                int max_lines) {
    QList<Line> lines;
    if (text.isEmpty() || width <= 0 || max_lines <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaking anywhere as a fallback keeps a long address without spaces inside the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = lines.size() == max_lines - 1;
        // The last line takes the rest of the text, elided if it is longer.
        const QString part =
            last ? text.mid(line.textStart()) : text.mid(line.textStart(), line.textLength());
        const QString trimmed = part.trimmed();
        // start has to point at the first kept character: a part with two leading spaces at index
        // 10 gives start 12. placed_lines() relies on it to map links onto the line.
        Line fitted{trimmed, line.textStart() + leading_spaces(part), trimmed.size()};
        if (last) {
            fitted.text = QFontMetrics(font).elidedText(trimmed, Qt::ElideRight, width);
            // The ellipsis is not part of the message, so it is left out of the length: "abc…"
            // counts 3. A link's format therefore stops before it.
            if (fitted.text != trimmed)
                fitted.length = std::max<qsizetype>(0, fitted.text.size() - 1);
        }
        lines << fitted;
        if (last)
            break;
    }
    layout.endLayout();
    return lines;
}

QStringList PetBubbleLabel::fitted_lines(const QString &text, const QFont &font, int width, int max_lines) {
    QStringList lines;
    for (const Line &line : fit(text, font, width, max_lines))
        lines << line.text;
    return lines;
}

QRect PetBubbleLabel::text_rect() const {
    // The style sheet's horizontal padding and border, as QLabel would keep them; vertically only
    // the border, so three lines fit the card at every size.
    const QRect contents = contentsRect();
    return QRect(contents.left(), 1, contents.width(), height() - 2);
}

void PetBubbleLabel::set_detail(const QString &detail) {
    if (detail == m_detail)
        return;
    m_detail = detail;
    // The detail is not part of QLabel's own text, so the repaint has to be requested here.
    update();
}

QList<PetBubbleLabel::Line> PetBubbleLabel::shown() const {
    const int width = text_rect().width();
    if (m_detail.isEmpty())
        return fit(text(), font(), width, MAX_LINES);
    // The detail takes one of the MAX_LINES lines, leaving the message one fewer. Its start of -1
    // marks it as lying outside text(), which keeps links off it, and eliding in the middle keeps
    // the file extension in view.
    QList<Line> lines = fit(text(), font(), width, MAX_LINES - 1);
    if (width > 0)
        lines.append({QFontMetrics(font()).elidedText(m_detail, Qt::ElideMiddle, width), -1, 0});
    return lines;
}

QStringList PetBubbleLabel::shown_lines() const {
    QStringList lines;
    for (const Line &line : shown())
        lines << line.text;
    return lines;
}

QList<PetBubbleLabel::PlacedLine> PetBubbleLabel::placed_lines() const {
    QList<PlacedLine> placed;
    const QString all = text();
    const QRect area = text_rect();
    const QList<Line> lines = shown();
    if (lines.isEmpty())
        return placed;
    const QList<WebLink> links = find_web_links(all);
    const int line_height = QFontMetrics(font()).lineSpacing();
    // Centres the block of lines: with an area 60 px high from y 1 and two lines of 18, the first
    // is at 1 + (60 - 36) / 2 = 13 and the next at 31. If the lines are taller than the area, they
    // start at its top.
    int y = area.top() + std::max(0, (area.height() - int(lines.size()) * line_height) / 2);
    for (const Line &line : lines) {
        // QTextLayout cannot be copied, so the placed lines share it by pointer.
        auto layout = std::make_shared<QTextLayout>(line.text, font());
        QList<QTextLayout::FormatRange> formats;
        if (line.start < 0) {
            QTextCharFormat format;
            format.setForeground(QColor(DETAIL_COLOUR));
            formats.append({0, int(line.text.size()), format});
        }
        for (const WebLink &link : links) {
            if (line.start < 0)
                break;
            // Clips the link to this line. A link from 10 to 40 on a line that starts at 25 with
            // length 20 gives 25 to 40, stored as start 0, length 15. A wrapped link gets a range
            // on each line it touches, each with the full address.
            const qsizetype from = std::max(link.start, line.start);
            const qsizetype to = std::min(link.end(), line.start + line.length);
            if (from >= to)
                continue;
            QTextCharFormat format;
            format.setForeground(QColor(LINK_COLOUR));
            // No pointer hovers the bubble itself, so the link is underlined all the time.
            format.setFontUnderline(true);
            format.setAnchor(true);
            format.setAnchorHref(link.url);
            formats.append({int(from - line.start), int(to - from), format});
        }
        layout->setFormats(formats);
        layout->beginLayout();
        QTextLine text_line = layout->createLine();
        text_line.setLineWidth(area.width());
        // The position is in label coordinates, which is why paintEvent draws with a zero offset
        // and link_at() compares the point directly.
        text_line.setPosition(QPointF(area.left(), y + (line_height - text_line.height()) / 2));
        layout->endLayout();
        placed.append({layout, y});
        y += line_height;
    }
    return placed;
}

QString PetBubbleLabel::link_at(const QPoint &position) const {
    if (isHidden() || !rect().contains(position))
        return {};
    for (const PlacedLine &placed : placed_lines()) {
        const QTextLine line = placed.layout->lineAt(0);
        if (!line.rect().contains(position))
            continue;
        const int cursor = line.xToCursor(position.x(), QTextLine::CursorOnCharacter);
        // The colour range of a detail line carries no address, so a hit there returns an empty
        // string, as a miss does.
        for (const QTextLayout::FormatRange &range : placed.layout->formats())
            if (cursor >= range.start && cursor < range.start + range.length)
                return range.format.anchorHref();
    }
    return {};
}

void PetBubbleLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // QLabel's own painting is not called, so the style sheet's background and border have to be
    // drawn here, before the text.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    painter.setFont(font());
    // This pen colours the plain text; ranges with a foreground of their own, the links and the
    // detail, override it.
    painter.setPen(palette().color(QPalette::WindowText));
    for (const PlacedLine &placed : placed_lines())
        placed.layout->draw(&painter, QPointF());
}

} // namespace lintor
