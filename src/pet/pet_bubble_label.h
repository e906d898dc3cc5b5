#pragma once

#include <QLabel>
#include <QStringList>

class QFont;

namespace lintor {

// The bubble's text field: the style sheet's card, and the text in at most three whole lines,
// the last one ending in "…" when more does not fit. QLabel itself wraps as many lines as the
// text needs and centres them, so a third line came out cut in half by the card's edge. The
// label's text() stays the whole message.
class PetBubbleLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr int MAX_LINES = 3;

    explicit PetBubbleLabel(QWidget *parent = nullptr);

    // The lines `text` takes in `font` at `width` px, at most `max_lines`, the last elided.
    static QStringList fitted_lines(const QString &text, const QFont &font, int width,
                                    int max_lines = MAX_LINES);
    // What the label shows now, line by line.
    QStringList shown_lines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect text_rect() const;
};

} // namespace lintor
