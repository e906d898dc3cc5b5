/*
 * Runs the notebook dialog and moves its text between the editor, the preview, the store and
 * Markdown files. Typing reaches on_text_changed, which counts the edit and starts the timers;
 * flush emits the text and notes the count it was taken at, and saved or save_failed settles that
 * draft. Find works on the page shown, so changing pages repeats an open search. Files are read
 * and written in background jobs whose callbacks come back to the panel, and an import enters the
 * editor as an ordinary edit that is saved like typing.
 */
#include "notebook/notebook_panel.h"

#include "common/background_job.h"
#include "notebook/markdown_file.h"
#include "notebook/notebook_edit.h"
#include "notebook/notebook_preview.h"
#include "notebook/notebook_texts.h"
#include "notebook/paper_find_input.h"
#include "widgets/kezu_icon.h"
#include "widgets/kezu_tool_button.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace lintor {
namespace {

// Rules pick widgets by object name, so a name here and its setObjectName call must change
// together; a mismatch just leaves the widget unstyled. The `:!checked` on the mode button's hover
// rule keeps the hover tint off the current mode, which would otherwise lose its background to
// this later rule.
const QString PAPER_STYLE = QStringLiteral(R"(
QDialog#notebookPanel { background: #FFF9F7; color: #514543; }
QLabel { background: transparent; color: #514543; }
QLabel#paperTitle { font-size: 21px; font-weight: 600; }
QLabel#paperMuted { color: #99837C; font-size: 12px; }
QToolButton#paperTool { background: transparent; border: none; border-radius: 5px; padding: 5px; }
QToolButton#paperTool:hover { background: #FFE9E0; }
QToolButton#paperMode { border: none; border-radius: 5px; color: #8C7A77; padding: 4px; background: transparent; }
QToolButton#paperMode:checked { background: #FFE9E0; color: #B74740; }
QToolButton#paperMode:hover:!checked { background: #FFF0E9; }
QLineEdit#paperFind { background: #FFFDFC; color: #514543; border: 1px solid #EBD9D2; border-radius: 5px;
    padding: 6px 10px; }
QLineEdit#paperFind:focus { border: 1px solid #F05047; }
QPlainTextEdit#paperNotebook { background: #FFFDFC; border: none; padding: 0px; color: #514543;
    selection-background-color: #F8D6CB; }
QTextEdit#paperPreview { background: #FFFDFC; color: #514543; border: none; padding: 12px;
    selection-background-color: #F8D6CB; }
)");

QToolButton *mode_button(const QIcon &icon, const QString &text, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("paperMode"));
    button->setIcon(icon);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setFixedSize(72, 32);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// `edge` is both width and height: 30 in the tool row, 28 in the find row.
KezuToolButton *tool_button(const QIcon &icon, const QString &tooltip, int edge, QWidget *parent) {
    auto *button = new KezuToolButton(parent);
    button->setObjectName(QStringLiteral("paperTool"));
    button->setIcon(icon);
    button->setToolTip(tooltip);
    // The button shows only an icon, so screen readers need this name.
    button->setAccessibleName(tooltip);
    button->setFixedSize(edge, edge);
    return button;
}

QLabel *muted_label(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("paperMuted"));
    return label;
}

} // namespace

NotebookPanel::NotebookPanel(QWidget *parent) : QDialog(parent), m_last_folder(QDir::homePath()) {
    setObjectName(QStringLiteral("notebookPanel"));
    setWindowTitle(notebook_texts::TITLE);
    setWindowIcon(QApplication::windowIcon());
    setStyleSheet(PAPER_STYLE);
    resize(560, 650);
    setMinimumSize(390, 380);
    // Must come before the connections: m_editor is null until build has created it.
    build();

    // Single shot, so each start() begins the wait again and a pause fires it once. The checkpoint
    // timer stays repeating and is never restarted by an edit, so steady typing cannot push it
    // back.
    m_save_timer.setSingleShot(true);
    m_save_timer.setInterval(SAVE_DELAY_MS);
    m_checkpoint_timer.setInterval(CHECKPOINT_MS);
    connect(&m_save_timer, &QTimer::timeout, this, &NotebookPanel::flush);
    connect(&m_checkpoint_timer, &QTimer::timeout, this, &NotebookPanel::flush);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &NotebookPanel::on_text_changed);

    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, &NotebookPanel::open_find);
    // The standard Save key exports to a file; the draft itself is saved by the timers.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
            &NotebookPanel::choose_export_file);
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this,
            &NotebookPanel::choose_import_file);
}

// Waits in the body, while members and child widgets still exist; they are destroyed only after it
// returns.
NotebookPanel::~NotebookPanel() {
    wait_for_background_jobs(this);
}

void NotebookPanel::build() {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 12);

    auto *title = new QLabel(notebook_texts::TITLE, this);
    title->setObjectName(QStringLiteral("paperTitle"));
    layout->addWidget(title);

    auto *tools = new QHBoxLayout;
    tools->setSpacing(4);
    m_edit_mode = mode_button(kezu_icon(QStringLiteral("pencil")), notebook_texts::EDIT_MODE, this);
    m_preview_mode = mode_button(kit_icon(FluentIcon::VIEW), notebook_texts::PREVIEW_MODE, this);
    // Matches the page shown first: the editor is added to m_pages before the preview.
    m_edit_mode->setChecked(true);
    m_modes = new QButtonGroup(this);
    m_modes->setExclusive(true);
    m_modes->addButton(m_edit_mode);
    m_modes->addButton(m_preview_mode);
    // `clicked` is not emitted by setChecked, so the setChecked calls in set_preview do not lead
    // back here. m_pages is still null at this point, which is fine because the lambdas run only
    // on a click.
    connect(m_edit_mode, &QToolButton::clicked, this, [this] { set_preview(false); });
    connect(m_preview_mode, &QToolButton::clicked, this, [this] { set_preview(true); });
    tools->addWidget(m_edit_mode);
    tools->addWidget(m_preview_mode);
    tools->addStretch(1);
    auto *find = tool_button(kit_icon(FluentIcon::SEARCH), notebook_texts::FIND, 30, this);
    auto *import = tool_button(kit_icon(FluentIcon::FOLDER), notebook_texts::IMPORT, 30, this);
    // `export` is a C++ keyword, hence the underscore.
    auto *export_ = tool_button(kezu_icon(QStringLiteral("download")), notebook_texts::EXPORT, 30, this);
    connect(find, &QToolButton::clicked, this, &NotebookPanel::open_find);
    connect(import, &QToolButton::clicked, this, &NotebookPanel::choose_import_file);
    connect(export_, &QToolButton::clicked, this, &NotebookPanel::choose_export_file);
    tools->addWidget(find);
    tools->addWidget(import);
    tools->addWidget(export_);
    layout->addLayout(tools);

    m_find_row = new QWidget(this);
    auto *find_layout = new QHBoxLayout(m_find_row);
    find_layout->setContentsMargins(0, 0, 0, 0);
    find_layout->setSpacing(4);
    m_find = new PaperFindInput(m_find_row);
    m_find_result = muted_label(QString(), m_find_row);
    auto *previous =
        tool_button(kezu_icon(QStringLiteral("chevron-left")), notebook_texts::FIND_PREVIOUS, 28, m_find_row);
    auto *next =
        tool_button(kezu_icon(QStringLiteral("chevron-right")), notebook_texts::FIND_NEXT, 28, m_find_row);
    auto *close = tool_button(kezu_icon(QStringLiteral("x")), notebook_texts::FIND_CLOSE, 28, m_find_row);
    find_layout->addWidget(m_find, 1);
    find_layout->addWidget(m_find_result);
    find_layout->addWidget(previous);
    find_layout->addWidget(next);
    find_layout->addWidget(close);
    m_find_row->hide();
    // Typing searches from the start because a search from the cursor begins behind the current
    // match: after "no" is found and selected, adding "t" would skip the "not" at that very place.
    connect(m_find, &QLineEdit::textEdited, this, [this] { search(false, FindFrom::start); });
    connect(m_find, &QLineEdit::returnPressed, this, &NotebookPanel::find_next);
    connect(m_find, &PaperFindInput::close_requested, this, &NotebookPanel::close_find);
    connect(previous, &QToolButton::clicked, this, &NotebookPanel::find_previous);
    connect(next, &QToolButton::clicked, this, &NotebookPanel::find_next);
    connect(close, &QToolButton::clicked, this, &NotebookPanel::close_find);
    layout->addWidget(m_find_row);

    m_pages = new QStackedWidget(this);
    m_editor = new NotebookEdit(m_pages);
    m_preview = new NotebookPreview(m_pages);
    m_pages->addWidget(m_editor);
    m_pages->addWidget(m_preview);
    layout->addWidget(m_pages, 1);

    auto *footer = new QHBoxLayout;
    footer->addWidget(muted_label(notebook_texts::LOCAL_ONLY, this), 1);
    m_save_label = muted_label(notebook_texts::SAVED, this);
    m_save_label->setObjectName(QStringLiteral("paperMuted"));
    footer->addWidget(m_save_label);
    layout->addLayout(footer);
}

// Unsaved typing wins over the stored text. The comparison spares the cursor and the undo history
// when the store sends back what is already here.
void NotebookPanel::set_text(const QString &text) {
    if (has_unsaved() || m_editor->toPlainText() == text)
        return;
    // setPlainText emits textChanged before it returns. The flag makes on_text_changed ignore it;
    // otherwise stored text would count as an edit and be sent out again. That early return also
    // skips the preview, so it is rendered below.
    m_loading = true;
    m_editor->setPlainText(text);
    m_loading = false;
    if (preview_shown())
        m_preview->render(text);
}

void NotebookPanel::set_preview(bool preview) {
    if (preview) {
        // Text still being composed is not in the document yet and would be missing from the
        // rendered page.
        m_editor->commit_composition();
        m_preview->render(m_editor->toPlainText());
        m_pages->setCurrentWidget(m_preview);
    } else {
        m_pages->setCurrentWidget(m_editor);
        m_editor->setFocus();
    }
    // The order works both ways in the exclusive group. Checking the preview button unchecks the
    // other; when leaving the preview, unchecking its button is ignored by the group, and checking
    // the edit button then does it.
    m_preview_mode->setChecked(preview);
    m_edit_mode->setChecked(!preview);
    // The pages hold different documents, so a match or a "not found" from one says nothing about
    // the other.
    if (m_find_row->isVisible())
        search(false, FindFrom::start);
}

bool NotebookPanel::preview_shown() const {
    return m_pages->currentWidget() == m_preview;
}

void NotebookPanel::on_text_changed() {
    if (m_loading)
        return;
    // Counts changes, not differences: typing a letter and deleting it leaves the text as it was
    // but still unsaved.
    ++m_edits;
    m_save_label->setText(notebook_texts::SAVING);
    if (preview_shown())
        m_preview->render(m_editor->toPlainText());
    // Uses the interval in force: SAVE_DELAY_MS normally, RETRY_MS after a failed save until
    // saved() sets it back.
    m_save_timer.start();
    if (!m_checkpoint_timer.isActive())
        m_checkpoint_timer.start();
}

bool NotebookPanel::flush() {
    // Stopped even when a draft is out and nothing can be sent now: saved() takes an idle timer as
    // the sign that the pause is over and flushes again at once.
    m_save_timer.stop();
    if (has_unsaved() && !saving()) {
        // Set before the signal, because a receiver may answer inside the emit; saved() and
        // save_failed() ignore an answer while m_handed is empty.
        m_handed = m_edits;
        emit draft_changed(m_editor->toPlainText());
    }
    // Tested again, since an answer may have arrived during the emit. With the draft still out,
    // the checkpoint keeps running and its flushes send nothing until the answer comes.
    if (!has_unsaved())
        m_checkpoint_timer.stop();
    return !has_unsaved();
}

void NotebookPanel::saved() {
    if (!m_handed)
        return;
    // Takes the draft's count, not the current one: with a draft handed over at 5 and two edits
    // since, m_edits is 7 and m_saved_edits becomes 5, so the text stays unsaved and the next
    // draft carries 7.
    m_saved_edits = *m_handed;
    // Must be empty before the flush below, which sends nothing while saving() is true.
    m_handed.reset();
    m_failed = false;
    m_save_timer.setInterval(SAVE_DELAY_MS);
    if (!has_unsaved()) {
        m_checkpoint_timer.stop();
        m_save_label->setText(notebook_texts::SAVED);
        return;
    }
    m_save_label->setText(notebook_texts::SAVING);
    // Edits made while the draft was out: once their pause is over they need not wait for the
    // checkpoint.
    if (!m_save_timer.isActive())
        flush();
}

void NotebookPanel::save_failed() {
    if (!m_handed)
        return;
    // The counts stay as they are, so the text is still unsaved and the retry sends what the
    // editor holds by then, not the refused copy.
    m_handed.reset();
    m_failed = true;
    m_save_label->setText(notebook_texts::SAVE_FAILED);
    m_save_timer.setInterval(RETRY_MS);
    m_save_timer.start();
    if (!m_checkpoint_timer.isActive())
        m_checkpoint_timer.start();
}

// Failure is tested first because a failed save leaves unsaved text too. m_failed is cleared only
// by saved(), so the state stays `failed` while a retry is out.
NotebookPanel::SaveState NotebookPanel::save_state() const {
    if (m_failed)
        return SaveState::failed;
    return has_unsaved() ? SaveState::unsaved : SaveState::saved;
}

void NotebookPanel::focus_editor() {
    m_editor->setFocus();
}

void NotebookPanel::commit_composition() {
    m_editor->commit_composition();
}

void NotebookPanel::closeEvent(QCloseEvent *event) {
    m_editor->commit_composition();
    // A store that answers within the signal has already updated m_failed for the test below; with
    // a later answer, the test sees the result of the previous draft.
    flush();
    // A draft still out is kept here and saved by the timers whether the window shows or not;
    // only a store that refused the text keeps the window open.
    if (m_failed) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void NotebookPanel::open_find() {
    m_find_row->show();
    m_find->setFocus();
    // close_find leaves the old search text in place; selecting it lets typing replace it, while
    // Enter searches for it again.
    m_find->selectAll();
}

void NotebookPanel::close_find() {
    m_find_row->hide();
    m_find_result->clear();
    // Focus goes to whichever page is shown, so the keyboard works there again.
    m_pages->currentWidget()->setFocus();
}

void NotebookPanel::find_next() {
    search(false, FindFrom::cursor);
}

void NotebookPanel::find_previous() {
    search(true, FindFrom::cursor);
}

// This, shown_cursor and show_cursor must choose the same page: a cursor belongs to one document
// and its positions mean nothing in the other.
QTextDocument *NotebookPanel::shown_document() const {
    return preview_shown() ? m_preview->document() : m_editor->document();
}

QTextCursor NotebookPanel::shown_cursor() const {
    return preview_shown() ? m_preview->textCursor() : m_editor->textCursor();
}

void NotebookPanel::show_cursor(const QTextCursor &cursor) {
    if (preview_shown())
        m_preview->setTextCursor(cursor);
    else
        m_editor->setTextCursor(cursor);
}

// Tries from the starting point, then once more from the far end. Matching ignores case, as no
// case flag is set.
void NotebookPanel::search(bool backward, FindFrom from) {
    const QString needle = m_find->text();
    if (needle.isEmpty()) {
        m_find_result->clear();
        return;
    }
    QTextDocument *document = shown_document();
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor start(document);
    if (from == FindFrom::cursor)
        start = shown_cursor();
    // A cursor with a selection starts the search behind it, or before it when going backward, so
    // repeated calls move on from the last match.
    QTextCursor found = document->find(needle, start, flags);
    if (found.isNull()) {
        // Position 0 for a forward search, the end for a backward one. In "ab ab", searching "ab"
        // selects 0 to 2, then 3 to 5; the next search finds nothing from 5, wraps and selects 0
        // to 2 again.
        QTextCursor wrapped(document);
        if (backward)
            wrapped.movePosition(QTextCursor::End);
        found = document->find(needle, wrapped, flags);
    }
    // Nothing found leaves the cursor and selection where they were.
    if (found.isNull()) {
        m_find_result->setText(notebook_texts::NOT_FOUND);
        return;
    }
    m_find_result->clear();
    show_cursor(found);
}

void NotebookPanel::choose_import_file() {
    auto *dialog =
        new QFileDialog(this, notebook_texts::IMPORT_TITLE, m_last_folder, notebook_texts::IMPORT_FILTERS);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &NotebookPanel::import_file);
    // Returns at once; the path arrives through fileSelected, and cancelling emits nothing.
    dialog->open();
}

void NotebookPanel::import_file(const QString &path) {
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    // The reading lambda uses only its own copy of the path. The second lambda works on widgets,
    // so it must run on the GUI thread.
    run_in_background(
        this, this, [path] { return read_markdown_file(path); },
        [this, folder](MarkdownImport read) {
            if (!read.ok()) {
                warn(notebook_texts::IMPORT_FAILED, read.failure);
                emit import_refused(read.failure);
                return;
            }
            // Before the emptiness test: an editor holding only an unfinished composition would
            // count as empty and be replaced without a question.
            m_editor->commit_composition();
            if (m_editor->document()->isEmpty()) {
                apply_import(read.text, folder);
                return;
            }
            auto *question =
                new QMessageBox(QMessageBox::Question, notebook_texts::REPLACE_TITLE,
                                notebook_texts::REPLACE_QUESTION, QMessageBox::Yes | QMessageBox::No, this);
            question->setObjectName(QStringLiteral("paperReplaceQuestion"));
            question->setDefaultButton(QMessageBox::No);
            question->setAttribute(Qt::WA_DeleteOnClose);
            // The answer comes after this callback has returned, so the text is copied into the
            // lambda. Any answer but Yes drops it and leaves the draft alone.
            connect(question, &QMessageBox::finished, this, [this, text = read.text, folder](int answer) {
                if (answer == QMessageBox::Yes)
                    apply_import(text, folder);
            });
            question->open();
        });
}

void NotebookPanel::apply_import(const QString &text, const QString &folder) {
    set_preview(false);
    QTextCursor cursor(m_editor->document());
    // One edit block makes removal and insertion a single undo step, so one undo brings the old
    // draft back. setPlainText would clear the undo history instead.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    cursor.movePosition(QTextCursor::Start);
    m_editor->setTextCursor(cursor);
    // Skips the typing pause. If an earlier draft is still out, this sends nothing and saved()
    // sends the import afterwards.
    flush();
    // Remembered only once an import is taken, so a refused file or a No keeps the previous
    // folder.
    m_last_folder = folder;
    emit imported();
}

void NotebookPanel::choose_export_file() {
    m_editor->commit_composition();
    auto *dialog = new QFileDialog(this, notebook_texts::EXPORT_TITLE,
                                   QDir(m_last_folder).filePath(notebook_texts::EXPORT_NAME),
                                   notebook_texts::EXPORT_FILTER);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The dialog appends the extension itself, so its question about replacing a file asks
    // about the name that is written.
    dialog->setDefaultSuffix(QStringLiteral("md"));
    connect(dialog, &QFileDialog::fileSelected, this, &NotebookPanel::export_to);
    dialog->open();
}

void NotebookPanel::export_to(const QString &chosen) {
    if (chosen.isEmpty())
        return;
    // Repeated here because export_to can be called without the dialog, and the text may have
    // changed while the dialog was open.
    m_editor->commit_composition();
    const QString path = markdown_export_path(chosen);
    // The text is copied as the lambda is created, on this thread: the job never touches the
    // editor, and later typing is not in the file.
    run_in_background(
        this, this, [path, text = m_editor->toPlainText()] { return write_markdown_file(path, text); },
        [this, path](const QString &failure) {
            // An empty string means the file was written.
            if (!failure.isEmpty()) {
                warn(notebook_texts::EXPORT_FAILED, failure);
                emit export_failed(failure);
                return;
            }
            m_last_folder = QFileInfo(path).absolutePath();
            emit exported(path);
        });
}

void NotebookPanel::warn(const QString &title, const QString &text) {
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("paperWarning"));
    // Plain text keeps characters such as `<` in a message from being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Does not block, so the caller's signal goes out while the box is still open.
    box->open();
}

} // namespace lintor
