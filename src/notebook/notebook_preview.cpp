/*
 * Shows Markdown as a styled, read-only page. render has Qt parse the text into an InertDocument,
 * which answers requests for resources itself, and then goes over the result: style_blocks sets
 * spacing, sizes and colours, style_tables the borders. Parsing replaces the whole content,
 * formats included, so both styling passes must follow it on every render.
 */
#include "notebook/notebook_preview.h"

#include "notebook/notebook_texts.h"
#include "notebook/paper_context_menu.h"
#include "widgets/kezu_context_menu.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace lintor {
namespace {

const QColor HEADING_COLOR(0x70, 0x4B, 0x43);
const QColor LINK_COLOR(0xC6, 0x49, 0x3C);
const QColor QUOTE_COLOR(0x96, 0x78, 0x73);
const QColor CODE_COLOR(0x98, 0x57, 0x50);
const QColor CODE_BACKGROUND(0xFF, 0xF0, 0xE9);
const QColor CELL_BORDER(0xEB, 0xD9, 0xD2);

// What stands for every picture the text names: a small frame, never the picture itself.
QImage picture_placeholder() {
    QImage image(24, 18, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(CELL_BORDER, 1.5));
    painter.drawRoundedRect(QRectF(1, 1, 22, 16), 3, 3);
    painter.drawLine(QPointF(5, 13), QPointF(10, 8));
    painter.drawLine(QPointF(10, 8), QPointF(19, 13));
    return image;
}

// A document that never fetches what its text names. An empty answer is not enough for
// pictures: the text layout then reads the named file itself, so every picture gets the
// placeholder instead.
class InertDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &) override {
        if (type == QTextDocument::ImageResource) {
            // Drawn once, when the first picture is asked for, and shared by later ones.
            static const QImage placeholder = picture_placeholder();
            return placeholder;
        }
        return {};
    }
};

// Levels 4 to 6 share the 14 pixels that render sets for body text, so "####" stands out by its
// colour, not its size.
int heading_pixels(int level) {
    switch (level) {
    case 1:
        return 22;
    case 2:
        return 19;
    case 3:
        return 16;
    default:
        return 14;
    }
}

// One mark is enough: a fence without a language name still counts.
bool is_code_block(const QTextBlockFormat &format) {
    return format.nonBreakableLines() || format.hasProperty(QTextFormat::BlockCodeFence) ||
           format.hasProperty(QTextFormat::BlockCodeLanguage);
}

// Goes into every child frame, table or not, so tables nested in others are reached as well.
void style_tables(QTextFrame *frame) {
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            // Starts from the table's own format, so what is not set here, such as column
            // settings, is kept.
            QTextTableFormat format = table->format();
            format.setBorderCollapse(true);
            format.setBorder(1);
            format.setBorderBrush(CELL_BORDER);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setCellPadding(6);
            format.setCellSpacing(0);
            table->setFormat(format);
        }
        style_tables(child);
    }
}

void style_blocks(QTextDocument &document) {
    QTextCursor cursor(&document);
    // Groups the many format changes into one edit, so the document is not updated separately for
    // each.
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat current = block.blockFormat();
        const int level = current.headingLevel();
        const bool code_block = is_code_block(current);
        const bool quote = current.intProperty(QTextFormat::BlockQuoteLevel) > 0;
        // Holds only the properties set here. Merging it keeps the block's others, such as the
        // heading and quote levels, which setBlockFormat would wipe.
        QTextBlockFormat format;
        format.setTopMargin(level > 0 ? 12 : 3);
        format.setBottomMargin(6);
        // With ProportionalHeight the number is a percentage: 145 means 1.45 times the normal line
        // height.
        format.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
        if (code_block)
            format.setBackground(CODE_BACKGROUND);
        cursor.setPosition(block.position());
        cursor.mergeBlockFormat(format);

        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            // A copy of the present format, because setCharFormat below replaces everything: bold,
            // italic and link targets survive only through it.
            QTextCharFormat chars = fragment.charFormat();
            if (level > 0) {
                // The relative and point sizes are removed so that the pixel size alone decides.
                chars.clearProperty(QTextFormat::FontSizeAdjustment);
                chars.setProperty(QTextFormat::FontPixelSize, heading_pixels(level));
                chars.clearProperty(QTextFormat::FontPointSize);
                chars.setForeground(HEADING_COLOR);
            }
            // From here the later colour wins: quote over heading, code over quote, link over all.
            // A link in inline code thus gets the link colour but keeps the code background.
            if (quote)
                chars.setForeground(QUOTE_COLOR);
            if (code_block || chars.fontFixedPitch()) {
                chars.setForeground(CODE_COLOR);
                chars.setBackground(CODE_BACKGROUND);
            }
            if (chars.isAnchor()) {
                chars.setForeground(LINK_COLOR);
                chars.setFontUnderline(true);
            }
            // The first call drops the old selection and the second extends from there: a fragment
            // at 10 of length 4 selects 10 to 14.
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(chars);
        }
    }
    cursor.endEditBlock();
}

} // namespace

NotebookPreview::NotebookPreview(QWidget *parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("paperPreview"));
    // Put in before any text arrives, so no render uses the default document; the preview owns it
    // as its parent.
    setDocument(new InertDocument(this));
    setReadOnly(true);
    // Selectable, never followed: without LinksAccessibleByMouse a click on a link is a click on text.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setAccessibleName(notebook_texts::PREVIEW_NAME);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no horizontal scroll bar, a long word or address has to break anywhere or its end could
    // not be reached.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void NotebookPreview::render(const QString &markdown) {
    QTextDocument *doc = document();
    QFont font = this->font();
    // Pixels, the same unit as heading_pixels, so headings keep their proportion to the body.
    font.setPixelSize(14);
    doc->setDefaultFont(font);
    doc->setDocumentMargin(12);
    doc->setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                               QTextDocument::MarkdownNoHTML));
    style_blocks(*doc);
    style_tables(doc->rootFrame());
    // Also drops any selection and brings the view back to the top after each render.
    QTextCursor start(doc);
    setTextCursor(start);
}

// The base handler is not called, so Qt's standard menu does not appear.
void NotebookPreview::contextMenuEvent(QContextMenuEvent *event) {
    paper_context_menu(this)->popup(event->globalPos());
}

} // namespace lintor
