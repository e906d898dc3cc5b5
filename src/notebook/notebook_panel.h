#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <optional>

class QButtonGroup;
class QLabel;
class QStackedWidget;
class QTextCursor;
class QTextDocument;
class QToolButton;
class QWidget;

namespace lintor {

class NotebookEdit;
class NotebookPreview;
class PaperFindInput;

// The notebook's window: the editor and its rendered preview, find, import and export, and the
// save state in the footer. It keeps the text; whoever stores it hears `draft_changed` and
// answers every draft with saved() or save_failed(), later or at once, on this thread.
//
// Saving: every edit marks the text unsaved and restarts a 400 ms timer, and a 2 s checkpoint
// runs while anything is unsaved, so a draft leaves 400 ms after the last keystroke and at least
// every two seconds of steady typing. One draft is out at a time; edits made meanwhile leave as
// the next draft once it is answered. A failed save is retried every two seconds until one
// succeeds, and closing the window is refused meanwhile (Escape hides it all the same: the
// text stays here and the timers keep saving).
class NotebookPanel : public QDialog {
    Q_OBJECT

public:
    static constexpr int SAVE_DELAY_MS = 400;
    static constexpr int CHECKPOINT_MS = 2000;
    static constexpr int RETRY_MS = 2000;

    enum class SaveState { saved, unsaved, failed };

    explicit NotebookPanel(QWidget *parent = nullptr);
    ~NotebookPanel() override;

    // Puts the stored text in the editor, unless the editor holds unsaved text or this very text.
    // Clears the undo history; not an edit.
    void set_text(const QString &text);
    void set_preview(bool preview);
    bool preview_shown() const;

    // Hands the unsaved text over now, unless a draft is already out. True when nothing is left
    // unsaved, which a draft only is once answered.
    bool flush();
    void saved();
    void save_failed();
    SaveState save_state() const;
    bool has_unsaved() const { return m_edits != m_saved_edits; }
    // A draft is out and not yet answered.
    bool saving() const { return m_handed.has_value(); }
    void focus_editor();
    // Turns a pending input method composition into text, so that a flush takes what is shown.
    void commit_composition();

    // Find: the row, and a search from the cursor (or from the start) on the page shown. Wraps
    // around once; "未找到" when the text is nowhere.
    void open_find();
    void close_find();
    void find_next();
    void find_previous();

    // Import and export through the file dialogs, or of a chosen file.
    void choose_import_file();
    void choose_export_file();
    void import_file(const QString &path);
    void export_to(const QString &path);

signals:
    void draft_changed(const QString &text);
    // A file's text replaced the notebook's.
    void imported();
    // A file could not be taken; `failure` is what the warning shows. Nothing changed.
    void import_refused(const QString &failure);
    void exported(const QString &path);
    void export_failed(const QString &reason);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class FindFrom { cursor, start };

    void build();
    void on_text_changed();
    void search(bool backward, FindFrom from);
    QTextDocument *shown_document() const;
    QTextCursor shown_cursor() const;
    void show_cursor(const QTextCursor &cursor);
    void apply_import(const QString &text, const QString &folder);
    void warn(const QString &title, const QString &text);

    NotebookEdit *m_editor = nullptr;
    NotebookPreview *m_preview = nullptr;
    QStackedWidget *m_pages = nullptr;
    QButtonGroup *m_modes = nullptr;
    QToolButton *m_edit_mode = nullptr;
    QToolButton *m_preview_mode = nullptr;
    QWidget *m_find_row = nullptr;
    PaperFindInput *m_find = nullptr;
    QLabel *m_find_result = nullptr;
    QLabel *m_save_label = nullptr;

    // Edits are counted; a draft carries the count it was taken at, so an answer marks saved only
    // what that draft held.
    quint64 m_edits = 0;
    quint64 m_saved_edits = 0;
    std::optional<quint64> m_handed;
    bool m_failed = false;
    bool m_loading = false;
    QString m_last_folder;
    QTimer m_save_timer;
    QTimer m_checkpoint_timer;
};

} // namespace lintor
