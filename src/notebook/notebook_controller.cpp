#include "notebook/notebook_controller.h"

#include "common/background_job.h"
#include "notebook/notebook_panel.h"
#include "store/local_store.h"
#include "store/store_write_queue.h"

#include <QApplication>
#include <QLoggingCategory>

#include <chrono>
#include <thread>
#include <utility>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcNotebook, "lintor.notebook")

using namespace std::chrono_literals;

// How long one write keeps trying while another connection holds the database.
constexpr std::chrono::milliseconds BUSY_PATIENCE = 5s;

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

// Off the GUI thread. Each attempt holds the store's connection at most as long as the GUI
// thread would wait for another's lock, so the GUI thread's own store calls are not held up by a
// busy file for longer than that.
bool write_draft(LocalStore &store, const QString &text) {
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds pause{50};
    for (;;) {
        try {
            store.with_lock_wait(LocalStore::GUI_WAIT, [&] { store.save_notebook_draft(text); });
            return true;
        } catch (const StoreError &error) {
            if (!StoreWriteQueue::is_transient(error) || waited >= BUSY_PATIENCE)
                return false;
        } catch (const std::exception &) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        waited += pause;
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
}

} // namespace

NotebookController::NotebookController(QApplication *application, LocalStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_panel(std::make_unique<NotebookPanel>()) {
    connect(m_panel.get(), &NotebookPanel::draft_changed, this, &NotebookController::save_draft);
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
    run_in_background(
        this, this, [store = &m_store, text] { return write_draft(*store, text); },
        [this](bool kept) { on_draft_written(kept); });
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
    if (!m_panel->has_unsaved())
        return;
    m_panel->commit_composition();
    // The flush hands the draft to save_draft, whose job is waited for at once.
    m_panel->flush();
    finish_jobs();
}

} // namespace lintor
