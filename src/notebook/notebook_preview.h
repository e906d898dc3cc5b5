#pragma once

#include <QTextEdit>

namespace lintor {

// The notebook's rendered page. Whatever the markdown names stays outside: the document loads
// no resource at all (an image, from disk or the network, is never fetched), raw HTML in the
// text is shown as text, and links are plain coloured text that a click does not follow.
class NotebookPreview : public QTextEdit {
    Q_OBJECT

public:
    explicit NotebookPreview(QWidget *parent = nullptr);

    // Renders `markdown` (GitHub's dialect, HTML off) in the notebook's look; the cursor goes to
    // the start.
    void render(const QString &markdown);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace lintor
