#pragma once

#include "notebook/notebook_controller.h"
#include "notebook/notebook_edit.h"
#include "notebook/notebook_panel.h"
#include "notebook/notebook_preview.h"
#include "notebook/paper_find_input.h"
#include "store/local_store.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace notebook_fixture {

// A notebook on a store file of its own, as the program makes it.
struct Notebook {
    QTemporaryDir dir;
    std::unique_ptr<lintor::LocalStore> store;
    std::unique_ptr<lintor::NotebookController> controller;

    QString database() const { return dir.filePath(QStringLiteral("client.db")); }
    void start() {
        store = std::make_unique<lintor::LocalStore>(database());
        controller = std::make_unique<lintor::NotebookController>(qApp, *store);
    }
    lintor::NotebookPanel *panel() const { return controller->panel(); }
    lintor::NotebookEdit *editor() const { return panel()->findChild<lintor::NotebookEdit *>(); }
    lintor::NotebookPreview *preview() const { return panel()->findChild<lintor::NotebookPreview *>(); }
    lintor::PaperFindInput *find_field() const { return panel()->findChild<lintor::PaperFindInput *>(); }
    // The label beside the find field, and the save state in the footer.
    QString find_result() const { return find_field()->parentWidget()->findChild<QLabel *>()->text(); }
    QString save_label() const {
        const QList<QLabel *> labels = panel()->findChildren<QLabel *>(QStringLiteral("paperMuted"));
        return labels.isEmpty() ? QString() : labels.last()->text();
    }
    bool open() {
        controller->open_panel();
        return QTest::qWaitFor([this] { return panel()->isVisible(); }, 5000);
    }
    // Keystrokes where QtTest has keys for them; other characters arrive as an input method
    // would commit them.
    void type(const QString &text) {
        for (const QChar c : text) {
            if (c == QChar('\n')) {
                QTest::keyClick(editor(), Qt::Key_Return);
            } else if (c.unicode() < 0x80) {
                QTest::keyClick(editor(), c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(editor(), &commit);
            }
        }
    }
};

// The notebook's text as another process reads it.
inline QString kept_elsewhere(const QString &database) {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {database, QStringLiteral(
                                "SELECT hex(content) FROM notebook_drafts WHERE account_key = '__local__'")});
    if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed>");
    return QString::fromUtf8(QByteArray::fromHex(sqlite.readAllStandardOutput().trimmed()));
}

// Runs `sql` on the file from another process.
inline bool run_elsewhere(const QString &database, const QString &sql) {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {database, sql});
    return sqlite.waitForFinished(10000) && sqlite.exitCode() == 0;
}

// Another connection that makes every write of the notebook fail, as a full or broken file would.
inline const QString REFUSE_WRITES = QStringLiteral(
    "CREATE TRIGGER refuse_insert BEFORE INSERT ON notebook_drafts BEGIN SELECT RAISE(ABORT, 'refused'); END;"
    "CREATE TRIGGER refuse_update BEFORE UPDATE ON notebook_drafts BEGIN SELECT RAISE(ABORT, 'refused'); "
    "END;");
inline const QString ALLOW_WRITES = QStringLiteral("DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;");

} // namespace notebook_fixture
