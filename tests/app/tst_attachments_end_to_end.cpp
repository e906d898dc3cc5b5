// Pictures and files between two paired controllers through the real in-process server: its object
// store on its own HTTPS port, trusted by the clients only through the extra CA file and the
// attachment storage host setting, as a self-hosted installation would be.
#include "app/attachment_transfers.h"
#include "app/file_messages.h"
#include "app/main_window.h"
#include "app/message_pump.h"
#include "app/picture_messages.h"
#include "app/session.h"
#include "attachments/attachment_service.h"
#include "attachments/attachment_texts.h"
#include "attachments/object_store_client.h"
#include "attachments/transfer_dialog.h"
#include "attachments/transfer_signals.h"
#include "common/json.h"
#include "controller_probe.h"
#include "desktop_test_client.h"
#include "net/api_client.h"
#include "net/api_error.h"
#include "pet/image_preview.h"
#include "pet_probe.h"
#include "server/server.h"
#include "widgets/image_viewer.h"
#include "widgets/kezu_kit_style.h"
#include "windows/chat_file_label.h"
#include "windows/chat_page.h"
#include "windows/chat_style_sheet.h"
#include "windows/chat_timeline.h"
#include "windows/message_row.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include <sqlite3.h>

#include <semaphore>
#include <thread>

using namespace lintor;
using lintor::test::DesktopClient;

namespace {

// Upper limit in milliseconds for one polled wait. The waits return as soon as their condition
// holds, so the large value costs time only when something fails to happen.
constexpr int WAIT_MS = 30000;

// The newest row of the given type the page shows, received from the partner.
std::optional<ChatRowRecord> newest_received(const ChatPage *page, const QString &type) {
    // The walk from the back relies on the page listing its rows oldest first. With no matching
    // row the result is empty, so callers wait until it holds a value before they dereference it.
    const QList<ChatRowRecord> records = page->message_records();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (!it->own && it->content_type == type)
            return *it;
    }
    return std::nullopt;
}

// The generator starts from a fixed seed, so each run sends the same bytes, and a shorter result
// is a prefix of a longer one. The array may start uninitialized because the loop writes each
// position; bounded(256) gives 0 to 255.
QByteArray random_bytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(14);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

} // namespace

// Qt Test runs the slots in the order they are declared, on one object, so the server, both
// clients and their chat history carry over from case to case. That is why cases compare with
// counts or message ids taken at their own start, and why they wait for the transfer list to empty
// before they end. Brown is the sending side and White the receiving one.
class TestAttachmentsEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_server_dir;
    // Holds both the files that are sent and the copies saved on the receiving side.
    QTemporaryDir m_files;
    // Members are destroyed in reverse order: clients first, then the server, then the two
    // temporary folders. Keep the server between them, so its data folder is not removed while it
    // still exists.
    server::Server m_server;
    QList<server::Server::DemoAccount> m_pair;
    DesktopClient m_brown;
    DesktopClient m_white;

    // Files in the objects folder (temporary ones included) and rows of the attachments table.
    int stored_objects() const {
        int count = 0;
        // QDir::Hidden is needed to count files whose names start with a dot, and the
        // Subdirectories flag to reach files below the top folder. A folder that does not exist
        // counts as 0.
        QDirIterator it(m_server_dir.filePath(QStringLiteral("objects")), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }
    // Counts through a second, read-only connection to the database of the running server, so the
    // server's own interface is not involved. If opening, preparing or stepping fails the result
    // is -1, which a caller can tell from an empty table.
    int attachment_rows() const {
        sqlite3 *db = nullptr;
        const QByteArray path = m_server_dir.filePath(QStringLiteral("server.db")).toUtf8();
        int count = -1;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM attachments", -1, &statement, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int(statement, 0);
            // Finalizing a null statement does nothing, so a failed prepare can come through here
            // too. The close below also runs after a failed open, since SQLite usually hands out a
            // handle even then.
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }
    // With LINTOR_ATTACHMENTS_RENDER_DIR set, what a case ends with is kept as a picture to look at.
    static void shot(QWidget *widget, const QString &name) {
        // Without the variable nothing is rendered. The result of saving is not checked, so a
        // picture that cannot be written does not change the outcome of a case.
        const QString dir = qEnvironmentVariable("LINTOR_ATTACHMENTS_RENDER_DIR");
        if (dir.isEmpty() || !widget)
            return;
        QDir().mkpath(dir);
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // Returns an empty path when the file cannot be opened or is written short. The file is closed
    // on return, so its bytes are flushed before the caller hands the path on. A name may include
    // a subfolder, but that folder has to exist already.
    QString write_file(const QString &name, const QByteArray &bytes) {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_server_dir.isValid() && m_files.isValid());
        // Styled as the program styles itself, so the pictures kept show what a user sees.
        qApp->setStyleSheet(with_kezu_kit_style(chat_style_sheet()));
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
        // Checked before the path goes into the environment, so a missing certificate fails here
        // and not later as a transfer that times out.
        QVERIFY(!m_server.ca_certificate_path().isEmpty());
        m_pair = m_server.seed_demo();
        // The only trust the clients get in the object store's certificate.
        qputenv("LINTOR_CA_BUNDLE", m_server.ca_certificate_path().toUtf8());
        // Both variables are set before either client starts, so anything that reads them during
        // start-up already finds them.
        qputenv("LINTOR_ATTACHMENT_HOST", m_server.attachment_host().toUtf8());
        m_brown.start(m_server.api_url());
        m_white.start(m_server.api_url());
        // Activation finishes asynchronously, so three waits follow: both chat pages exist, the
        // server counts a connection for each account, and both message pumps report realtime.
        // Without them the first case could send before the partner is listening.
        m_brown.controller->handle_activation(m_pair[0].activation_link);
        m_white.controller->handle_activation(m_pair[1].activation_link);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_brown.controller).chat_page() &&
                                     test::ControllerProbe(m_white.controller).chat_page(),
                                 WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.connection_count(m_pair[0].id) > 0 &&
                                     m_server.connection_count(m_pair[1].id) > 0,
                                 WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_brown.controller).messages()->realtime() &&
                                     test::ControllerProbe(m_white.controller).messages()->realtime(),
                                 WAIT_MS);
    }

    void cleanupTestCase() {
        // The controllers go while the server is still running, instead of being left to the
        // destruction of the members.
        m_brown.controller.reset();
        m_white.controller.reset();
    }

    // A picture dropped on one pet: the other pet shows its preview card, the chat page the
    // thumbnail, and opening it brings the full picture into the viewer.
    void a_dropped_picture_reaches_the_partner() {
        // The sides give a ratio of 1.6, which the preview card must keep. The painted patch
        // covers x 200 to 799 and y 100 to 499, so the pixel (500, 300) read at the end lies
        // inside it. The temporary painter ends with its statement, so painting is finished before
        // the save.
        QImage picture(1600, 1000, QImage::Format_RGB32);
        picture.fill(QColor(40, 90, 160));
        QPainter(&picture).fillRect(200, 100, 600, 400, QColor(230, 180, 40));
        const QString path = m_files.filePath(QStringLiteral("photo.png"));
        QVERIFY(picture.save(path, "PNG"));

        // Emitting the pet's own signal sends the path through the controller's handling of a
        // drop, with no mouse events to simulate.
        emit m_brown.pet()->image_drop_requested(path);
        QTRY_VERIFY_WITH_TIMEOUT(
            newest_received(test::ControllerProbe(m_white.controller).chat_page(), QStringLiteral("image")),
            WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(test::PetProbe(m_white.pet()).picture_shown(), WAIT_MS);
        const QSize shown = test::PetProbe(m_white.pet()).picture_size();
        // A card of 480 by 300, for example, passes: it is within the width limit and 480 / 300 is
        // 1.6. A card that stretched or cropped the picture would fail the ratio.
        QVERIFY(shown.width() > 0 && shown.width() <= 480);
        QCOMPARE(double(shown.width()) / shown.height(), 1.6);
        // The row can appear before its thumbnail has been fetched, and image_path stays empty
        // until then. The row is therefore read again after this wait; a copy taken earlier would
        // still have the empty path.
        QTRY_VERIFY_WITH_TIMEOUT(
            !newest_received(test::ControllerProbe(m_white.controller).chat_page(), QStringLiteral("image"))
                 ->image_path.isEmpty(),
            WAIT_MS);
        const ChatRowRecord row =
            *newest_received(test::ControllerProbe(m_white.controller).chat_page(), QStringLiteral("image"));
        QVERIFY(row.image_path.endsWith(QStringLiteral(".thumb.webp")));
        shot(m_white.pet(), QStringLiteral("picture-preview-card"));
        test::ControllerProbe(m_white.controller).window()->show();
        QTest::qWait(300);
        shot(test::ControllerProbe(m_white.controller).window(), QStringLiteral("picture-chat-page"));

        test::ControllerProbe(m_white.controller).pictures()->open_attachment_image(row.content);
        ImageViewer *viewer = m_white.desktop()->image_viewer();
        QTRY_VERIFY_WITH_TIMEOUT(viewer->isVisible(), WAIT_MS);
        // The viewer can open on the thumbnail and change to the full picture later, so being
        // visible is not enough. The path has to be set and no longer end in the thumbnail's
        // suffix.
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->current_path().isEmpty() &&
                                     !viewer->current_path().endsWith(QStringLiteral(".thumb.webp")),
                                 WAIT_MS);
        QTest::qWait(200);
        shot(viewer, QStringLiteral("picture-viewer"));
        const QImage full(viewer->current_path());
        QCOMPARE(full.size(), QSize(1600, 1000));
        // Red is 230 in the patch and 40 in the background, so a value above 200 shows that the
        // picture's content arrived and not just its size.
        QCOMPARE(full.pixelColor(500, 300).red() > 200, true);
        // The next case takes the first entry of this list as its own transfer, so none may be
        // left over.
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_white.controller).transfers()->transfers().isEmpty(),
                                 WAIT_MS);
        m_white.desktop()->hide_image_viewer();
    }

    // The full picture cannot be written into the cache (here its place is taken by a folder, as
    // a full disk would refuse it): the transfer says so, and nothing half-written is left.
    void a_full_picture_that_cannot_be_kept_says_so() {
        QImage picture(900, 600, QImage::Format_RGB32);
        picture.fill(QColor(200, 60, 90));
        const QString path = m_files.filePath(QStringLiteral("second.png"));
        QVERIFY(picture.save(path, "PNG"));
        // The picture of the previous case is still on the page and would satisfy newest_received
        // at once. The row count has to grow before the newest image is the one sent here.
        const int before =
            int(test::ControllerProbe(m_white.controller).chat_page()->message_records().size());
        emit m_brown.pet()->image_drop_requested(path);
        QTRY_VERIFY_WITH_TIMEOUT(
            test::ControllerProbe(m_white.controller).chat_page()->message_records().size() > before &&
                !newest_received(test::ControllerProbe(m_white.controller).chat_page(),
                                 QStringLiteral("image"))
                     ->image_path.isEmpty(),
            WAIT_MS);
        const ChatRowRecord row =
            *newest_received(test::ControllerProbe(m_white.controller).chat_page(), QStringLiteral("image"));
        const QString thumb = row.image_path;
        QVERIFY(thumb.endsWith(QStringLiteral(".thumb.webp")));
        // The full picture is expected beside the thumbnail under the same stem: "abc.thumb.webp"
        // loses its last 11 characters and becomes "abc.png". Creating a folder with that name
        // makes writing the file impossible.
        const QString full = thumb.chopped(int(strlen(".thumb.webp"))) + QStringLiteral(".png");
        QVERIFY(QDir().mkpath(full));
        const QDir cache(QFileInfo(thumb).absolutePath());
        // Only files are listed, so the blocking folder does not appear. Hidden ones are included
        // so that a temporary file left by the failed save would show up as a difference.
        const QStringList files_before = cache.entryList(QDir::Files | QDir::Hidden);

        test::ControllerProbe(m_white.controller).pictures()->open_attachment_image(row.content);
        QTRY_VERIFY_WITH_TIMEOUT(
            !test::ControllerProbe(m_white.controller).transfers()->transfers().isEmpty(), WAIT_MS);
        TransferDialog *dialog = test::ControllerProbe(m_white.controller).transfers()->transfers().first();
        QStringList failures;
        connect(dialog, &TransferDialog::failed, this, [&](const QString &failure) { failures << failure; });
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), WAIT_MS);
        QCOMPARE(failures.first(), attachment_texts::LOCAL_SAVE_FAILED);
        QTest::qWait(200);
        shot(dialog, QStringLiteral("full-picture-not-saved-dialog"));
        QCOMPARE(cache.entryList(QDir::Files | QDir::Hidden), files_before);
        // The viewer keeps the thumbnail it showed.
        QCOMPARE(m_white.desktop()->image_viewer()->current_path(), thumb);
        // The failed transfer keeps its window, so it has to be dismissed before the list can
        // become empty.
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_white.controller).transfers()->transfers().isEmpty(),
                                 WAIT_MS);
        m_white.desktop()->hide_image_viewer();
        // Takes the folder out of the cache again, so it does not block a later write to the same
        // name.
        QVERIFY(QDir(full).removeRecursively());
    }

    // A 5 MB file, sent and saved on the other side, arrives byte for byte.
    void a_file_arrives_byte_identical() {
        // 5,000,000 bytes is below the 10 MiB limit of 10,485,760, so the size check does not
        // refuse the file. Its name is not ASCII, so the path has to survive that as well.
        const QByteArray bytes = random_bytes(5 * 1000 * 1000);
        const QString path = write_file(QStringLiteral("报告.bin"), bytes);
        QVERIFY(!path.isEmpty());
        test::ControllerProbe(m_brown.controller).files()->send_dropped_file(path);
        QTRY_VERIFY_WITH_TIMEOUT(
            newest_received(test::ControllerProbe(m_white.controller).chat_page(), QStringLiteral("file")),
            WAIT_MS);
        const QString content =
            newest_received(test::ControllerProbe(m_white.controller).chat_page(), QStringLiteral("file"))
                ->content;

        QStringList opened;
        // Replaces the step that would hand the file to another program; the path is only
        // recorded. The lambda refers to a local list and stays installed, so each case that opens
        // a file has to set its own first.
        test::ControllerProbe(m_white.controller).files()->open_path = [&](const QString &opened_path) {
            opened << opened_path;
        };
        test::ControllerProbe(m_white.controller).files()->open_file_message(content);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, WAIT_MS);
        const QString target = m_files.filePath(QStringLiteral("saved.bin"));
        // Takes the place of the save dialog and answers at once by calling the callback with the
        // target path.
        test::ControllerProbe(m_white.controller).files()->choose_target = [&](const QString &, auto chosen) {
            chosen(target);
        };
        test::ControllerProbe(m_white.controller)
            .files()
            ->file_message_action(content, QStringLiteral("save"));
        // Waits for the full size and not just for the file to exist, because a copy in progress
        // would already exist. The bytes themselves are compared below.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() == bytes.size(), WAIT_MS);
        test::ControllerProbe(m_brown.controller).window()->show();
        QTest::qWait(300);
        shot(test::ControllerProbe(m_white.controller).window(), QStringLiteral("file-received-chat-page"));
        shot(test::ControllerProbe(m_brown.controller).window(), QStringLiteral("file-sent-chat-page"));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == bytes);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_brown.controller).transfers()->transfers().isEmpty(),
                                 WAIT_MS);
    }

    // Cancelled halfway through the PUT, an upload leaves neither bytes nor a row on the server.
    // A message of the older form (no attachment id) is fetched whole from the server, which
    // names the digest the client checks: the picture and the file arrive as they were sent.
    void older_messages_arrive_whole_data() {
        // The value serves twice: it selects what is sent and it is the content type that
        // newest_received looks for.
        QTest::addColumn<QString>("kind");
        QTest::newRow("picture") << "image";
        QTest::newRow("file") << "file";
    }
    void older_messages_arrive_whole() {
        QFETCH(QString, kind);
        const bool picture = kind == QLatin1String("image");
        // Earlier cases have left rows of both types on the page, so a match counts only once the
        // list has grown.
        const int before =
            int(test::ControllerProbe(m_white.controller).chat_page()->message_records().size());
        QByteArray bytes;
        if (picture) {
            QImage image(700, 500, QImage::Format_RGB32);
            image.fill(QColor(90, 160, 40));
            const QString path = m_files.filePath(QStringLiteral("older.png"));
            QVERIFY(image.save(path, "PNG"));
            emit m_brown.pet()->image_drop_requested(path);
        } else {
            bytes = random_bytes(3 * 1000 * 1000);
            test::ControllerProbe(m_brown.controller)
                .files()
                ->send_dropped_file(write_file(QStringLiteral("older.bin"), bytes));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            test::ControllerProbe(m_white.controller).chat_page()->message_records().size() > before &&
                newest_received(test::ControllerProbe(m_white.controller).chat_page(), kind),
            WAIT_MS);
        Json content = *parse_json(
            newest_received(test::ControllerProbe(m_white.controller).chat_page(), kind)->content);
        // If the key were already missing, the erase below would change nothing and the case would
        // not exercise the older form. Only this local copy of the content is altered; the message
        // itself keeps its id.
        QVERIFY(content.contains("attachment_id"));
        content.erase("attachment_id");
        if (picture) {
            test::ControllerProbe(m_white.controller)
                .pictures()
                ->open_attachment_image(dump_json_qstring(content));
            ImageViewer *viewer = m_white.desktop()->image_viewer();
            // Neither a thumbnail path nor the one left in the viewer by an earlier case ends in
            // .png, so this is met only by the full picture.
            QTRY_VERIFY_WITH_TIMEOUT(viewer->current_path().endsWith(QStringLiteral(".png")), WAIT_MS);
            QCOMPARE(QImage(viewer->current_path()).size(), QSize(700, 500));
            m_white.desktop()->hide_image_viewer();
        } else {
            QStringList opened;
            test::ControllerProbe(m_white.controller).files()->open_path = [&](const QString &path) {
                opened << path;
            };
            test::ControllerProbe(m_white.controller).files()->open_file_message(dump_json_qstring(content));
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, WAIT_MS);
            // The path passed to open_path is the receiver's own copy, so comparing it with the
            // sent bytes covers the whole way through the server.
            QFile kept(opened.first());
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QVERIFY(kept.readAll() == bytes);
        }
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_white.controller).transfers()->transfers().isEmpty(),
                                 WAIT_MS);
    }

    void a_cancelled_upload_leaves_nothing_behind() {
        const int rows_before = attachment_rows();
        const int objects_before = stored_objects();
        // A count of -1 means the table could not be read, and two failed reads would compare as
        // equal below.
        QVERIFY(rows_before >= 0);
        // 8 MiB stays under the 10 MiB limit and is large enough for progress to be reported
        // partway through.
        const QString path = write_file(QStringLiteral("big.bin"), random_bytes(8 * 1024 * 1024));
        test::ControllerProbe(m_brown.controller).files()->send_dropped_file(path);
        // Checked without waiting: the transfer has to be listed by the time send_dropped_file
        // returns, so the handler below can be connected before the event loop runs again.
        QCOMPARE(test::ControllerProbe(m_brown.controller).transfers()->transfers().size(), 1);
        TransferDialog *dialog = test::ControllerProbe(m_brown.controller).transfers()->transfers().first();
        // The transfer thread is held once it is well into the upload, until the cancel is in.
        auto reached = std::make_shared<std::binary_semaphore>(0);
        // The worker releases "reached" when it has stopped, and the test releases "go_on" to let
        // it continue. The three objects are shared and captured by value, so the handler can
        // still use them if a failed check leaves this function early.
        auto go_on = std::make_shared<std::binary_semaphore>(0);
        auto held = std::make_shared<std::atomic<bool>>(false);
        connect(
            dialog->transfer_signals(), &TransferSignals::progress, dialog->transfer_signals(),
            [=](int percent, const QString &text) {
                // The order of the conditions matters, since exchange runs only when the first two
                // let it through. A report of 12 percent returns without touching the flag, the
                // first one at 40 or more sets it and is held, and later ones find it set and pass
                // by. With exchange first, an early report would use up the single hold.
                if (text != attachment_texts::UPLOADING || percent < 40 || held->exchange(true))
                    return;
                reached->release();
                go_on->acquire();
            },
            Qt::DirectConnection);
        // Created before the cancel, so a signal sent during reject() is counted too. The check
        // further down looks at the count first for the same reason, because wait() only notices
        // new signals.
        QSignalSpy settled(dialog, &TransferDialog::settled);
        // Polls with try_acquire so that events keep being handled. The in-process server answers
        // on this thread, and a blocking acquire would stall the upload that is being waited for.
        QVERIFY(QTest::qWaitFor([&] { return reached->try_acquire(); }, WAIT_MS));
        // Shows that the server has a row for the running upload, so the return to the old count
        // below means that it was removed.
        QVERIFY(attachment_rows() > rows_before);
        shot(dialog, QStringLiteral("upload-running-dialog"));
        // The cancel has to be in before the thread is let go; the other way round, the upload
        // could finish first.
        dialog->reject();
        go_on->release();
        QVERIFY(settled.count() > 0 || settled.wait(WAIT_MS));
        // Polled because the server may still be clearing up when the client's dialog has settled.
        QTRY_COMPARE_WITH_TIMEOUT(attachment_rows(), rows_before, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(stored_objects(), objects_before, WAIT_MS);
    }

    // What cannot be sent says why, in the pet's bubble or the transfer window, and the server
    // keeps nothing of it.
    void what_cannot_be_sent_says_why_data() {
        QTest::addColumn<QString>("kind"); // "folder", "empty", "large" or "unreadable"
        QTest::addColumn<QString>("text");
        QTest::newRow("a folder") << "folder"
                                  << "不能直接发送文件夹，请先压缩成一个文件再发送";
        QTest::newRow("a zero-byte file") << "empty"
                                          << "文件不能为空且不能超过 10 MiB";
        QTest::newRow("a file above the limit") << "large"
                                                << "文件不能超过 10 MiB";
        QTest::newRow("a picture that cannot be read") << "unreadable"
                                                       << "无法读取图片或图片尺寸过大";
    }
    void what_cannot_be_sent_says_why() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const int rows_before = attachment_rows();
        const int objects_before = stored_objects();
        QString path;
        if (kind == QLatin1String("folder")) {
            path = m_files.filePath(QStringLiteral("相册"));
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("empty")) {
            path = write_file(QStringLiteral("empty.txt"), QByteArray());
        } else if (kind == QLatin1String("large")) {
            // One byte more than 10 MiB, 10,485,761 in all, is the smallest size that has to be
            // refused.
            path = write_file(QStringLiteral("large.bin"), QByteArray(10 * 1024 * 1024 + 1, 'x'));
        } else {
            // The first eight bytes are the PNG signature and the rest is plain text, so the file
            // looks like a picture by its start but cannot be decoded.
            path =
                write_file(QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\nnot a picture at all"));
        }
        QVERIFY(QFileInfo::exists(path));
        QStringList failures;
        if (kind == QLatin1String("unreadable"))
            emit m_brown.pet()->image_drop_requested(path);
        else
            emit m_brown.pet()->file_drop_requested(path);
        AttachmentTransfers *transfers = test::ControllerProbe(m_brown.controller).transfers();
        // Some refusals appear only in the pet's bubble and open no transfer window, so the list
        // may be empty here. No events are processed between the drop and this connect, which
        // leaves no gap for a failure that is delivered through the event loop.
        if (!transfers->transfers().isEmpty()) {
            TransferDialog *dialog = transfers->transfers().first();
            connect(dialog, &TransferDialog::failed, this,
                    [&](const QString &failure) { failures << failure; });
        }
        QTRY_VERIFY_WITH_TIMEOUT(failures.contains(text) || test::PetProbe(m_brown.pet()).notice() == text,
                                 WAIT_MS);
        QTest::qWait(200);
        shot(transfers->transfers().isEmpty() ? static_cast<QWidget *>(m_brown.pet())
                                              : transfers->transfers().first(),
             QStringLiteral("refused-") + kind);
        // A refused transfer stays listed until its window is dismissed, and the next row takes
        // the first entry as its own.
        for (TransferDialog *dialog : transfers->transfers())
            dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(transfers->transfers().isEmpty(), WAIT_MS);
        QCOMPARE(attachment_rows(), rows_before);
        QCOMPARE(stored_objects(), objects_before);
    }

    // A sender's client that names its file otherwise in the message than in the upload, with
    // direction controls that make a program read as a picture: the real server writes the name it
    // kept for the upload (cleaned, no controls) into the message, so the partner's row, the name
    // proposed by "另存为" and the decision to open all go by that name.
    void a_file_is_shown_under_the_name_it_was_uploaded_as_data() {
        QTest::addColumn<QString>("uploaded"); // the name the server keeps
        QTest::addColumn<QString>("claimed");  // the name in the message
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("blocked");
        // MZ is the mark at the start of Windows executables, so the content is a program whatever
        // name it is given.
        const QByteArray program = QByteArray("MZ\x90\x00\x03\x00\x00\x00") + random_bytes(2000);
        QByteArray picture;
        {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(QColor(0xF0, 0x50, 0x47));
            // The extra block closes the buffer before the rows below copy the picture's bytes.
            QBuffer buffer(&picture);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
        }
        // U+202E makes the text after it display from right to left, so "gpj.exe" looks like
        // "exe.jpg" and the name seems to end in .jpg although its real ending is .exe.
        QTest::newRow("override turns .exe into .jpg")
            << "holiday_photos.exe" << QString::fromUtf8("holiday_photos\u202Egpj.exe") << program << true;
        QTest::newRow("isolate hides a script") << "notes.sh" << QString::fromUtf8("notes\u2066.txt\u2069.sh")
                                                << QByteArray("#!/bin/sh\necho hi\n") << true;
        // The control character is only in the claimed name and the uploaded one is an ordinary
        // picture name, so the file must still open.
        QTest::newRow("override in an honest picture's name")
            << "photo.jpg" << QString::fromUtf8("\u202Ephoto.jpg") << picture << false;
        QTest::newRow("honest picture") << "假期照片.jpg"
                                        << "假期照片.jpg" << picture << false;
        // There are no control characters here, just a different ending. It must be blocked
        // because the uploaded name ends in .exe, although the message says .jpg.
        QTest::newRow("a picture's name over a program") << "holiday.exe"
                                                         << "holiday.jpg" << program << true;
    }
    void a_file_is_shown_under_the_name_it_was_uploaded_as() {
        QFETCH(QString, uploaded);
        QFETCH(QString, claimed);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, blocked);
        ChatPage *page = test::ControllerProbe(m_white.controller).chat_page();
        // With no file row yet this gives a blank record with an empty id, so comparing ids works
        // for a first message as well. Ids are used here because each run receives two messages of
        // the same type.
        const auto newest = [&]() -> ChatRowRecord {
            return newest_received(page, QStringLiteral("file")).value_or(ChatRowRecord());
        };
        const QString before = newest().message_id;
        // write_file does not create folders. The subfolder keeps these files apart from the
        // others while the last part of the path, the name that gets uploaded, stays exactly as
        // given.
        QDir().mkpath(m_files.filePath(QStringLiteral("named")));
        test::ControllerProbe(m_brown.controller)
            .files()
            ->send_dropped_file(write_file(QStringLiteral("named/") + uploaded, bytes));
        QTRY_VERIFY_WITH_TIMEOUT(newest().message_id != before, WAIT_MS);
        const QString honest = newest().message_id;
        Json content = *parse_json(newest().content);
        QCOMPARE(json_text(content["file_name"]), uploaded);
        // The second message reuses the content of the first, so it points to the same upload and
        // differs only in the name it claims. It goes out through the message pump directly, with
        // no new upload.
        content["file_name"] = ustr(claimed);
        QVERIFY(test::ControllerProbe(m_brown.controller)
                    .messages()
                    ->send_attachment_message(QStringLiteral("file"), dump_json_qstring(content)));
        QTRY_VERIFY_WITH_TIMEOUT(newest().message_id != honest, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_brown.controller).transfers()->transfers().isEmpty(),
                                 WAIT_MS);

        const ChatRowRecord row = newest();
        const QString received = row.content;
        QCOMPARE(json_text(parse_json(received)->at("file_name")), uploaded);
        MessageRow *widget = page->timeline()->row_widget(row.message_id);
        QVERIFY(widget && widget->file_label());
        // The label holds HTML, so it is reduced to the plain text a reader sees before the name
        // is looked for.
        const QString row_text = QTextDocumentFragment::fromHtml(widget->file_label()->text()).toPlainText();
        QVERIFY2(row_text.contains(uploaded), qPrintable(row_text));

        QStringList opened;
        test::ControllerProbe(m_white.controller).files()->open_path = [&](const QString &path) {
            opened << path;
        };
        const QString blocked_notice = QStringLiteral("为保护设备，暂不打开可执行文件或脚本");
        // The previous row may have left the same notice in the bubble, and the wait below would
        // then be met before this file had been handled.
        test::PetProbe(m_white.pet()).clear_notice();
        test::ControllerProbe(m_white.controller).files()->open_file_message(received);
        QTRY_VERIFY_WITH_TIMEOUT(
            !opened.isEmpty() || test::PetProbe(m_white.pet()).notice() == blocked_notice, WAIT_MS);
        // The wait ends on either outcome. An empty list means that the notice appeared, which
        // must be the case exactly for the rows marked as blocked.
        QCOMPARE(opened.isEmpty(), blocked);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(m_white.controller).transfers()->transfers().isEmpty(),
                                 WAIT_MS);

        QStringList proposed;
        // Records the proposed name and does not call the callback, so nothing is saved. The
        // comparison below has no wait, so the chooser has to be asked before file_message_action
        // returns.
        test::ControllerProbe(m_white.controller).files()->choose_target = [&](const QString &name, auto) {
            proposed << name;
        };
        test::ControllerProbe(m_white.controller)
            .files()
            ->file_message_action(received, QStringLiteral("save"));
        QCOMPARE(proposed, QStringList{uploaded});
    }

    // A grant for another network location than the configured storage host is refused before
    // anything is sent, and the server drops what it had set up for it.
    void a_grant_elsewhere_is_refused_data() {
        QTest::addColumn<QString>("storage_host");
        const QString port = QString::number(m_server.object_port());
        QTest::newRow("another port") << QStringLiteral("127.0.0.1:%1").arg(m_server.object_port() + 1);
        QTest::newRow("another host") << QStringLiteral("localhost:") + port;
        QTest::newRow("no port") << QStringLiteral("127.0.0.1");
    }
    void a_grant_elsewhere_is_refused() {
        QFETCH(QString, storage_host);
        const int rows_before = attachment_rows();
        const int objects_before = stored_objects();
        // The session is made directly on the server and the service is built by hand, so the
        // wrong storage host applies to this upload alone and the two running clients keep theirs.
        const QString token = m_server.create_session(m_pair[1].id);
        ApiClient api(m_server.api_url());
        ObjectStoreClient object_store;
        AttachmentService service(api, object_store, storage_host);
        QString refusal;
        // The in-process server answers on this thread: the upload runs on another.
        std::atomic<bool> done{false};
        // The worker uses this function's locals by reference, so it has to be joined before the
        // function can return. An exception leaving the thread would end the program, hence the
        // catch-all; its "?" then fails the comparison, as does the empty text left when nothing
        // is thrown.
        std::thread worker([&] {
            try {
                service.upload(token, QStringLiteral("file"), QStringLiteral("a.bin"),
                               {{QStringLiteral("file"),
                                 {QByteArray("abc"), QStringLiteral("application/octet-stream")}}},
                               {}, std::make_shared<CancelFlag>());
            } catch (const ApiError &failure) {
                refusal = failure.message();
            } catch (...) {
                refusal = QStringLiteral("?");
            }
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, WAIT_MS);
        // Joined before the first check, because a failing QVERIFY returns at once and destroying
        // a thread that is still joinable terminates the program. The join also makes it valid to
        // read the refusal text here.
        worker.join();
        QVERIFY(finished);
        QCOMPARE(refusal, attachment_texts::STORAGE_ADDRESS_INVALID);
        // The row is polled because the server may drop it a little later. The object count is
        // compared directly, since no bytes should have been sent at any point.
        QTRY_COMPARE_WITH_TIMEOUT(attachment_rows(), rows_before, WAIT_MS);
        QCOMPARE(stored_objects(), objects_before);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// below it or its meta-object code would be missing at link time.
LINTOR_DESKTOP_TEST_MAIN(TestAttachmentsEndToEnd)
#include "tst_attachments_end_to_end.moc"
