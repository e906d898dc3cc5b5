// Renders the attachment pieces to PNG files for a person to look at: the transfer dialog while
// running and after a failure, and the chat page with inline transfer rows and picture and file
// bubbles in every state. Not a test: `render_attachments <folder>`.
#include "attachments/attachment_texts.h"
#include "attachments/transfer_dialog.h"
#include "attachments/transfer_signals.h"
#include "chat_fixtures.h"
#include "net/api_error.h"
#include "windows/chat_page.h"
#include "windows/inline_transfer_row.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <semaphore>

using namespace lintor;

namespace {

// Ten rounds of about 10 ms give layouts, queued signals and short timers some 100 ms to finish; a
// single processEvents call would miss work that is scheduled later.
void settle_ui() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Settles first so that the picture shows the finished layout. The suffix of the name selects the
// image format.
void save(QWidget &widget, const QString &folder, const QString &name) {
    settle_ui();
    const QString path = QDir(folder).filePath(name);
    widget.grab().toImage().save(path);
    qInfo("rendered %s", qPrintable(path));
}

// Checks before each round and gives up after 500 of them, roughly 50 seconds, without reporting
// it. Callers go on either way.
void wait_for(const std::function<bool()> &done) {
    for (int i = 0; i < 500 && !done(); ++i)
        settle_ui();
}

// Builds the message body of a file bubble. One id serves as file and attachment id and ends the
// download path, so "f1" gives "/api/files/f1".
QString file_content(const QString &id, const QString &name, qint64 size) {
    return dump_json_qstring(Json{{"file_id", ustr(id)},
                                  {"file_name", ustr(name)},
                                  {"size", size},
                                  {"attachment_id", ustr(id)},
                                  {"download_path", ustr("/api/files/" + id)}});
}

QString image_content(const QString &id) {
    return dump_json_qstring(Json{{"image_id", ustr(id)}, {"attachment_id", ustr(id)}});
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // Without an argument the pictures go to the current folder.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    chat_fixtures::apply_chat_look();

    {
        // Starts at zero, so the job stops at acquire and the dialog stays at 42 percent for the
        // picture. Declared before the dialog so that it outlives it.
        std::binary_semaphore release{0};
        TransferDialog running(QStringLiteral("发送文件"),
                               [&](const TransferProgress &progress, const CancelToken &) {
                                   progress(42, attachment_texts::UPLOADING);
                                   release.acquire();
                                   return TransferResult{};
                               },
                               {});
        running.start();
        wait_for([&] { return running.progress_value() == 42; });
        save(running, folder, QStringLiteral("transfer_dialog_running.png"));
        // Rejecting comes while the job is still blocked; the release then lets it return. The
        // wait below keeps this block alive until the job no longer uses the semaphore it holds by
        // reference.
        running.reject();
        release.release();
        wait_for([&] { return running.is_settled(); });
    }
    {
        // Reports 63 percent and then throws, which drives the dialog into its failed state.
        TransferDialog failed(QStringLiteral("下载文件"),
                              [](const TransferProgress &progress, const CancelToken &) -> TransferResult {
                                  progress(63, attachment_texts::DOWNLOADING);
                                  throw ApiError(attachment_texts::TRANSFER_FAILED);
                              },
                              {});
        bool done = false;
        // Connected before start, so the signal cannot be missed.
        QObject::connect(&failed, &TransferDialog::failed, [&] { done = true; });
        failed.start();
        wait_for([&] { return done; });
        save(failed, folder, QStringLiteral("transfer_dialog_failed.png"));
    }

    // Declared before the page and kept until main returns, since the folder and its pictures are
    // deleted with this object.
    QTemporaryDir pictures;
    const QDir dir(pictures.path());
    const QString photo = chat_fixtures::write_picture(dir, "photo.png", QSize(1280, 840), QColor(0xBFE3F2));
    const QString portrait = chat_fixtures::write_picture(dir, "tall.png", QSize(600, 900), QColor(0xF6D5C8));
    const QString thumb =
        chat_fixtures::write_picture(dir, "img9.thumb.webp", QSize(480, 320), QColor(0xD8EBC9), "webp");

    ChatPage page;
    page.set_own_user_id(42);
    // Tall enough for the many rows, because grabbing captures the widget at its own size.
    page.resize(760, 2100);
    page.add_message("i1", image_content("img1"), true, MessageStatus::Sending, "image", photo);
    page.add_message("i2", image_content("img2"), true, MessageStatus::Delivered, "image", portrait);
    page.add_message("i3", image_content("img3"), true, MessageStatus::Failed, "image", photo);
    page.add_message("i4", image_content("img9"), false, MessageStatus::Delivered, "image", thumb);
    // An empty path shows the bubble with no local picture to draw.
    page.add_message("i5", image_content("img5"), false, MessageStatus::Delivered, "image", QString());
    // 5 * 1048576 + 300000 is 5542880 bytes, about 5.29 MiB, a size that needs rounding.
    page.add_message("f1", file_content("f1", "旅行计划.pdf", 5 * 1048576 + 300000), true,
                     MessageStatus::Sending, "file");
    // One byte less than 1 MiB; "f4" below is exactly 1 MiB, so the two show the size text on both
    // sides of that border. The name also has two dots and an upper-case suffix.
    page.add_message("f2", file_content("f2", "notes.final.TXT", 1048575), true, MessageStatus::Delivered,
                     "file");
    page.add_message("f3", file_content("f3", "合照.zip", 10), true, MessageStatus::Failed, "file");
    page.add_message("f4", file_content("f4", "歌单.xlsx", 1048576), false, MessageStatus::Delivered, "file");
    // The content cannot be parsed, so the bubble has no name or size to take from it.
    page.add_message("f5", QStringLiteral("not json"), false, MessageStatus::Delivered, "file");
    InlineTransferRow *uploading = page.add_inline_transfer();
    uploading->set_progress(60, attachment_texts::UPLOADING);
    InlineTransferRow *failed_row = page.add_inline_transfer();
    // Progress is set before the failure, so the row fails part way through, like a real transfer.
    failed_row->set_progress(35, attachment_texts::UPLOADING);
    failed_row->set_failed(attachment_texts::TRANSFER_FAILED);
    page.show();
    // Saving runs the event loop first, which gives the page just shown time to lay itself out.
    save(page, folder, QStringLiteral("chat_attachments.png"));
    return 0;
}
