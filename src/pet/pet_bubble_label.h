#pragma once

#include <QLabel>
#include <QStringList>

#include <memory>

class QFont;
class QTextLayout;

namespace lintor {

// The bubble's text field: the style sheet's card, and the text in at most three whole lines,
// the last one ending in "…" when more does not fit. QLabel itself wraps as many lines as the
// text needs and centres them, so a third line came out cut in half by the card's edge. The
// label's text() stays the whole message. Web addresses in it are drawn as links (the bubble
// takes no pointer input of its own: the pet asks link_at() where a click landed).
class PetBubbleLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr int MAX_LINES = 3;
    static inline const QString LINK_COLOUR = QStringLiteral("#C7362F");
    static inline const QString DETAIL_COLOUR = QStringLiteral("#8C7A77");

    explicit PetBubbleLabel(QWidget *parent = nullptr);

    // The lines `text` takes in `font` at `width` px, at most `max_lines`, the last elided.
    static QStringList fitted_lines(const QString &text, const QFont &font, int width,
                                    int max_lines = MAX_LINES);
    // A line of its own under the text (a received file's name), elided in the middle so both the
    // name's start and its extension stay in view; the text then takes one line less. Shown as
    // given: the caller makes it safe to show.
    void set_detail(const QString &detail);
    const QString &detail() const { return m_detail; }
    // What the label shows now, line by line.
    QStringList shown_lines() const;
    // The address of the link drawn at `position` (in the label's coordinates); empty if none.
    QString link_at(const QPoint &position) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line {
        QString text;
        qsizetype start = 0;  // where text begins in the label's text; -1 for the detail line
        qsizetype length = 0; // how much of the label's text it shows (without a final "…")
    };
    static QList<Line> fit(const QString &text, const QFont &font, int width, int max_lines);
    // Each shown line with its top edge, laid out with its links marked.
    struct PlacedLine {
        std::shared_ptr<QTextLayout> layout;
        int top = 0;
    };
    QList<PlacedLine> placed_lines() const;
    QList<Line> shown() const;
    QRect text_rect() const;

    QString m_detail;
};

} // namespace lintor
