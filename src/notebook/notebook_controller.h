#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QApplication;

namespace lintor {

class LocalStore;
class NotebookPanel;

// The private notebook: its panel, made hidden with the controller, and the one text in the local
// store, read the first time the panel opens and saved whenever the panel hands a draft over.
// Reads and writes run off the GUI thread, one at a time; a write that finds the database busy
// tries again for a few seconds (never holding the store's connection for longer than the GUI
// thread's own lock wait at a time) before it counts as failed and the panel retries later.
//
// The program's quit asks shutdown() first: it hands over what is unsaved and answers once the
// store holds it. A store that refuses the text keeps the program running and brings the
// panel to the front, so nothing typed is lost by quitting.
class NotebookController : public QObject {
    Q_OBJECT

public:
    NotebookController(QApplication *application, LocalStore &store, QObject *parent = nullptr);
    // Waits for a read or write under way; text still unsaved then (a program ended without
    // asking shutdown()) is written before the controller goes.
    ~NotebookController() override;

    bool loaded() const { return m_loaded; }
    // Shows the panel in edit mode, in front with the editor focused; the first time once the
    // text is read. A text that cannot be read keeps the panel closed; the next opening tries
    // again.
    void open_panel();
    void save_draft(const QString &text);
    // `answer(true)` once nothing is left unsaved and the panel is hidden; `answer(false)`, with
    // the panel shown, when the store refused the text. The answer may come at once or later,
    // always on this thread, exactly once.
    void shutdown(std::function<void(bool may_quit)> answer);

    NotebookPanel *panel() const { return m_panel.get(); }

signals:
    // Every write of a draft that ended, for those who wait on the store (tests, benchmarks).
    void draft_written(bool kept);

private:
    void load();
    void write(const QString &text);
    void present();
    void on_draft_written(bool kept);
    void answer_shutdown(bool may_quit);
    void settle_shutdown();
    void write_unsaved_now();

    LocalStore &m_store;
    std::unique_ptr<NotebookPanel> m_panel;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_open_when_loaded = false;
    bool m_writing = false;
    // A draft the database was too busy for, and its retry's back-off.
    QTimer m_busy_retry;
    QString m_busy_text;
    std::chrono::milliseconds m_busy_pause{0};
    std::chrono::milliseconds m_busy_waited{0};
    std::function<void(bool)> m_shutdown_answer;
};

} // namespace lintor
