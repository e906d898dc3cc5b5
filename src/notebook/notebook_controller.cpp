#include "notebook/notebook_controller.h"

#include "common/background_job.h"
#include "notebook/notebook_panel.h"
#include "store/local_store.h"
#include "store/store_write_queue.h"

#include <QApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <utility>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcNotebook, "lintor.notebook")

using namespace std::chrono_literals;

// How long one write keeps trying while another connection holds the database.
constexpr std::chrono::milliseconds BUSY_PATIENCE = 5s;
constexpr std::chrono::milliseconds FIRST_BUSY_PAUSE = 50ms;
constexpr std::chrono::milliseconds LONGEST_BUSY_PAUSE = 1s;

struct LoadedDraft {
    QString text;
    bool ok = false;
};

LoadedDraft read_draft(LocalStore &store) {
    try {
        return {store.with_lock_wait(BUSY_PATIENCE, [&store] { return store.load_notebook_draft(); }), true};
    } catch (const std::exception &) {
        return {};
    }
}

enum class DraftWrite { Written, Busy, Failed };

// One attempt, off the GUI thread. It holds the store's connection at most as long as the GUI
// thread would wait for another's lock, so the GUI thread's own store calls are not held up by a
// busy file for longer than that; a busy database is tried again later (retry_busy_write).
DraftWrite write_draft(LocalStore &store, const QString &text) {
    try {
        store.with_lock_wait(LocalStore::GUI_WAIT, [&] { store.save_notebook_draft(text); });
        return DraftWrite::Written;
    } catch (const StoreError &error) {
        return StoreWriteQueue::is_transient(error) ? DraftWrite::Busy : DraftWrite::Failed;
    } catch (const std::exception &) {
        return DraftWrite::Failed;
    }
}

} // namespace

NotebookController::NotebookController(QApplication *application, LocalStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_panel(std::make_unique<NotebookPanel>()) {
    connect(m_panel.get(), &NotebookPanel::draft_changed, this, &NotebookController::save_draft);
    m_busy_retry.setSingleShot(true);
    connect(&m_busy_retry, &QTimer::timeout, this, [this] { write(m_busy_text); });
    if (application)
        connect(application, &QCoreApplication::aboutToQuit, this, &NotebookController::write_unsaved_now);
}

NotebookController::~NotebookController() {
    write_unsaved_now();
}

void NotebookController::open_panel() {
    if (m_loaded) {
        present();
        return;
    }
    m_open_when_loaded = true;
    load();
}

void NotebookController::load() {
    if (m_loading)
        return;
    m_loading = true;
    run_in_background(
        this, this, [store = &m_store] { return read_draft(*store); },
        [this](const LoadedDraft &draft) {
            m_loading = false;
            const bool open = std::exchange(m_open_when_loaded, false);
            if (!draft.ok) {
                qCWarning(lcNotebook) << "Unable to load local notebook";
                return;
            }
            m_panel->set_text(draft.text);
            m_loaded = true;
            if (open && !m_shutdown_answer)
                present();
        });
}

void NotebookController::present() {
    m_panel->set_preview(false);
    m_panel->showNormal();
    m_panel->raise();
    m_panel->activateWindow();
    m_panel->focus_editor();
}

void NotebookController::save_draft(const QString &text) {
    m_writing = true;
    m_busy_waited = std::chrono::milliseconds(0);
    m_busy_pause = FIRST_BUSY_PAUSE;
    write(text);
}

void NotebookController::write(const QString &text) {
    run_in_background(
        this, this, [store = &m_store, text] { return write_draft(*store, text); },
        [this, text](DraftWrite result) {
            if (result == DraftWrite::Busy && m_busy_waited < BUSY_PATIENCE) {
                // Tried again from a timer, backing off while another connection keeps the file:
                // no thread sleeps meanwhile.
                m_busy_text = text;
                m_busy_retry.start(m_busy_pause);
                m_busy_waited += m_busy_pause;
                m_busy_pause = std::min(m_busy_pause * 2, LONGEST_BUSY_PAUSE);
                return;
            }
            on_draft_written(result == DraftWrite::Written);
        });
}

void NotebookController::on_draft_written(bool kept) {
    m_writing = false;
    if (kept) {
        m_panel->saved();
    } else {
        qCWarning(lcNotebook) << "Unable to save local notebook";
        m_panel->save_failed();
    }
    emit draft_written(kept);
    if (!m_shutdown_answer)
        return;
    if (!kept) {
        present();
        answer_shutdown(false);
        return;
    }
    settle_shutdown();
}

void NotebookController::shutdown(std::function<void(bool may_quit)> answer) {
    if (m_shutdown_answer) {
        // One question at a time; a second asker hears the same answer.
        m_shutdown_answer = [first = std::move(m_shutdown_answer),
                             second = std::move(answer)](bool may_quit) {
            first(may_quit);
            second(may_quit);
        };
        return;
    }
    m_shutdown_answer = std::move(answer);
    m_panel->commit_composition();
    settle_shutdown();
}

void NotebookController::settle_shutdown() {
    if (m_panel->flush()) {
        m_panel->hide();
        answer_shutdown(true);
    }
    // Otherwise a draft is out; its write answers.
}

void NotebookController::answer_shutdown(bool may_quit) {
    const std::function<void(bool)> answer = std::exchange(m_shutdown_answer, nullptr);
    if (answer)
        answer(may_quit);
}

// The last resort of a program that ends without asking shutdown(): nothing is left to keep
// responsive, so this waits for the write under way and writes what is still unsaved.
void NotebookController::write_unsaved_now() {
    const auto finish_jobs = [this] {
        wait_for_background_jobs(this);
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    };
    finish_jobs();
    // A write waiting out a busy database goes now, once more.
    if (m_busy_retry.isActive()) {
        m_busy_retry.stop();
        m_busy_waited = BUSY_PATIENCE;
        write(m_busy_text);
        finish_jobs();
    }
    if (!m_panel->has_unsaved())
        return;
    m_panel->commit_composition();
    // The flush hands the draft to save_draft, whose job is waited for at once.
    m_panel->flush();
    finish_jobs();
}

} // namespace lintor
