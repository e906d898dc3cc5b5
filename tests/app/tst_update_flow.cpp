// The update flow as the user meets it: a signed-in, paired copy of the program against the real
// local server, which offers a release in "/downloads/"; the prompt, the verified download, the
// hand-over to the installer, the mandatory pause of sending, and the failure boxes. The system's
// installer is the one piece stood in for: it records what it was handed.
#include "app/application_controller.h"
#include "app/desktop.h"
#include "app/lifecycle.h"
#include "app/message_pump.h"
#include "app/update_flow.h"
#include "app/update_send_block.h"
#include "common/constants.h"
#include "common/json.h"
#include "controller_probe.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "server/server.h"
#include "updates/package_installer.h"
#include "updates/update_release.h"
#include "windows/chat_composer.h"
#include "windows/chat_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lintor;

namespace {

constexpr int WAIT_MS = 15000;
// Serves both as the file's name in the downloads folder and as the relative address in the
// manifest. The client saves the package under another name, built from the version.
const QString PACKAGE = QStringLiteral("lintor_0.9.8_amd64.deb");

// What the installer does with the package it is handed.
enum class Outcome { installed, cancelled, unavailable };

// The test sets the outcome, and the installer fills the two lists, where equal positions belong
// to one call. It lives outside the installer because the controller is given a factory and the
// test never holds the installer itself.
struct InstallerLog {
    Outcome outcome = Outcome::installed;
    QStringList paths;
    QList<QByteArray> contents; // the bytes at the path when it was handed over
};

class RecordingInstaller : public PackageInstaller {
public:
    explicit RecordingInstaller(InstallerLog &log) : m_log(log) {}
    // The bytes are read during the call, so later changes to the file do not alter the record. An
    // unreadable file adds an empty entry, which keeps both lists the same length.
    void install(const QString &verified_path) override {
        m_log.paths << verified_path;
        QFile file(verified_path);
        m_log.contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        // The answer is posted to the event loop, so install() has returned before any signal
        // comes. With the installer as context object, the answer is dropped if it is destroyed
        // first.
        QTimer::singleShot(0, this, [this, verified_path] {
            switch (m_log.outcome) {
            case Outcome::installed:
                emit installed();
                break;
            case Outcome::cancelled:
                emit failed(QStringLiteral("已取消安装。"));
                break;
            case Outcome::unavailable:
                emit unavailable(QFileInfo(verified_path).absolutePath());
                break;
            }
        });
    }

private:
    InstallerLog &m_log;
};

// Boxes are told apart by object name, and hidden ones do not count, so a dismissed box that still
// waits for deletion is not mistaken for an open one. Null means none is showing now; there is no
// waiting here.
QMessageBox *open_box(const QString &object_name) {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->objectName() == object_name && box->isVisible())
            return box;
    }
    return nullptr;
}

// Takes the object by value and returns the changed copy, so calls can be nested around release().
Json with(Json object, const char *key, Json value) {
    object[key] = std::move(value);
    return object;
}

QAbstractButton *button(QMessageBox *box, const QString &text) {
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

class TestUpdateFlow : public QObject {
    Q_OBJECT

    QTemporaryDir m_server_dir;
    // Both folders are declared before the server and so outlive it.
    QTemporaryDir m_downloads;
    server::Server m_server;
    QList<server::Server::DemoAccount> m_pair;
    QByteArray m_package;
    std::unique_ptr<QTemporaryDir> m_client_dir;
    std::unique_ptr<ApplicationController> m_controller;
    // Installers keep a reference to this log, so the controller has to go before it does;
    // cleanup() resets the controller after each test.
    InstallerLog m_installs;
    QStringList m_opened;

    // Made anew on each call, because init() replaces the controller for every test.
    test::ControllerProbe probe() const { return test::ControllerProbe(m_controller); }
    QString updates_dir() const { return m_client_dir->filePath(QStringLiteral("updates")); }

    // Replaces the manifest the server hands out; the file is closed, and so written out, on
    // return. A failing QVERIFY here leaves only this helper, and the calling test goes on.
    void offer(Json manifest) {
        QFile file(m_downloads.filePath(QStringLiteral("latest-linux.json")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(dump_json(manifest)));
    }
    // A manifest that is right in all its fields: digest and size are those of the package on
    // disk, whatever version is named. Tests then spoil or add a single field, so a refusal can be
    // put down to that one.
    Json release(const QString &version) const {
        return Json{
            {"version", ustr(version)},
            {"download_url", ustr(PACKAGE)},
            {"sha256", QCryptographicHash::hash(m_package, QCryptographicHash::Sha256).toHex().toStdString()},
            {"size", m_package.size()},
            {"release_notes", Json::array({"双人互动更顺滑", "修复截图偶尔变黑"})}};
    }
    // The prompt a manual check brings up for the offered release.
    QMessageBox *check_and_wait_for(const QString &box_name) {
        // True marks a check the user asked for, which also reports when nothing newer exists. If
        // no such box shows within WAIT_MS the result is null, so callers verify it before use.
        probe().updates()->check_for_updates(true);
        QMessageBox *box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = open_box(box_name)) != nullptr; }, WAIT_MS))
            qWarning("no %s appeared", qPrintable(box_name));
        return box;
    }
    // Pictures go to LINTOR_RENDER_DIR, or to the current folder when that is not set.
    static QString render_dir() {
        const QString dir = qEnvironmentVariable("LINTOR_RENDER_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        return dir;
    }
    static void save(QWidget *widget, const QString &name) {
        // A window not yet on screen may not have its final layout, so the picture is taken only
        // once it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        const QImage picture = widget->grab().toImage();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(QDir(render_dir()).filePath(name)));
    }

private slots:
    void initTestCase() {
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-updates"));
        // A value left over from the surroundings must not replace the address derived from the
        // website below.
        qunsetenv("LINTOR_UPDATE_URL");
        // 3 × 1,048,576 + 17 = 3,145,745 bytes, a length that is no multiple of a round block
        // size. The fixed seed makes the bytes, and with them the digest, the same on every run.
        m_package.resize(3 * 1024 * 1024 + 17);
        QRandomGenerator generator(25);
        for (char &byte : m_package)
            byte = char(generator.generate());
        QFile package(m_downloads.filePath(PACKAGE));
        QVERIFY(package.open(QIODevice::WriteOnly));
        QCOMPARE(package.write(m_package), m_package.size());
        package.close();

        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        options.downloads_dir = m_downloads.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
        m_pair = m_server.seed_demo();
        qputenv("LINTOR_API_URL", m_server.api_url().toUtf8());
        // The manifest's address is derived: "downloads/" under the website.
        qputenv("LINTOR_WEB_URL", m_server.website_url().toUtf8());
    }

    // Each test gets an empty log, a fresh data folder and a new controller, while server and
    // package are shared. The data folder is set in the environment before the controller is
    // built. The test starts only when the chat page exists, since many checks ask it whether
    // sending is enabled.
    void init() {
        m_installs = InstallerLog{};
        m_opened.clear();
        m_client_dir = std::make_unique<QTemporaryDir>();
        qputenv("LINTOR_DATA_DIR", m_client_dir->path().toUtf8());
        ApplicationController::Options options;
        options.updates.first_check_delay_ms = 0;
        options.updates.check_interval_ms = 0;
        // Whichever installer the flow asks for writes into the same log, so the test sees its
        // calls without holding it.
        options.updates.installer = [this] {
            return std::make_unique<RecordingInstaller>(m_installs);
        };
        m_controller = std::make_unique<ApplicationController>(qApp, options);
        probe().desktop()->open_url = [this](const QString &url) {
            m_opened << url;
        };
        m_controller->handle_activation(m_server.activation_link(m_pair[0].id));
        QTRY_VERIFY_WITH_TIMEOUT(probe().chat_page(), WAIT_MS);
    }

    // A box left over would be found by open_box in the next test. Deletion is only requested
    // here, and the closing qWait carries it out even with a wait of 0 ms.
    void cleanup() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(widget))
                widget->deleteLater();
        }
        m_controller.reset();
        QTest::qWait(0);
    }

    // A later check that finds nothing newer withdraws the release and its pause.
    void an_up_to_date_answer_lifts_an_earlier_pause() {
        offer(with(release(QStringLiteral("0.9.9")), "mandatory", true));
        QVERIFY(check_and_wait_for(QStringLiteral("updatePrompt")));
        QVERIFY(probe().send_block()->paused());
        QVERIFY(!probe().chat_page()->sending_enabled());
        // The withdrawal is a manifest that names the client's own version, without the mandatory
        // mark. The check that follows is an automatic one, so the test waits for the pause to end
        // and not for a box.
        offer(release(CLIENT_VERSION));
        probe().updates()->check_for_updates(false);
        QTRY_VERIFY_WITH_TIMEOUT(!probe().send_block()->paused(), WAIT_MS);
        QVERIFY(probe().chat_page()->sending_enabled());
        QVERIFY(!probe().updates()->pending_release());
        QVERIFY(!open_box(QStringLiteral("updatePrompt")));
        QVERIFY(!open_box(QStringLiteral("updateNotice"))); // an automatic check says nothing
        QVERIFY(!probe().lifecycle()->quitting());
    }

    void a_release_as_old_as_this_client_is_up_to_date() {
        offer(release(CLIENT_VERSION));
        QMessageBox *box = check_and_wait_for(QStringLiteral("updateNotice"));
        QVERIFY(box);
        // Tied to CLIENT_VERSION being 0.9.7, as are the tests that offer 0.9.8 as newer. Raising
        // the client's version means changing these texts and offers too.
        QCOMPARE(box->text(), QStringLiteral("当前已是最新版本 0.9.7。"));
        QVERIFY(!probe().updates()->pending_release());
        QVERIFY(!test::PetProbe(probe().pet()).context_menu().update_available());
    }

    void later_keeps_the_release_and_sending_goes_on() {
        offer(release(QStringLiteral("0.9.8")));
        QMessageBox *prompt = check_and_wait_for(QStringLiteral("updatePrompt"));
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("发现新版本"));
        // Each release note becomes one bullet line, in the order of the manifest's array.
        QCOMPARE(
            prompt->text(),
            QStringLiteral("发现新版本 0.9.8，当前版本 0.9.7。\n\n• 双人互动更顺滑\n• 修复截图偶尔变黑\n\n"
                           "点击“立即更新”后将自动下载并校验，经系统授权安装后重新启动。"));
        QVERIFY(button(prompt, QStringLiteral("立即更新")));
        save(prompt, QStringLiteral("update-prompt.png"));
        button(prompt, QStringLiteral("稍后提醒"))->click();
        QTRY_VERIFY(!open_box(QStringLiteral("updatePrompt")));
        // Putting the update off keeps the release, so the pet's menu goes on offering it, but it
        // does not pause sending because this release is optional.
        QVERIFY(probe().updates()->pending_release());
        QVERIFY(test::PetProbe(probe().pet()).context_menu().update_available());
        QVERIFY(!probe().send_block()->paused());
        QVERIFY(probe().chat_page()->sending_enabled());
        QVERIFY(!probe().send_block()->blocks_sending());
        // Lets the event loop turn, so that a prompt queued by the question above would have
        // appeared by now.
        QTest::qWait(20);
        QVERIFY(!open_box(QStringLiteral("updatePrompt"))); // sending brings no prompt back
    }

    void update_now_downloads_verifies_installs_and_relaunches() {
        offer(release(QStringLiteral("0.9.8")));
        QMessageBox *prompt = check_and_wait_for(QStringLiteral("updatePrompt"));
        QVERIFY(prompt);
        button(prompt, QStringLiteral("立即更新"))->click();
        // Accepts either sign of progress, as a quick download may be finished and handed over
        // before the dialog is ever seen by the polling.
        QTRY_VERIFY_WITH_TIMEOUT(probe().updates()->progress_dialog() || !m_installs.paths.isEmpty(),
                                 WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(m_installs.paths.size(), 1, WAIT_MS);
        // The local name comes from the version and not from the address: "lintor_0.9.8_amd64.deb"
        // on the server is saved as "lintor_0.9.8.deb". The listing below also shows that no
        // partial file stays beside it.
        QCOMPARE(m_installs.paths.first(), QDir(updates_dir()).filePath(QStringLiteral("lintor_0.9.8.deb")));
        QVERIFY(m_installs.contents.first() == m_package);
        QCOMPARE(QDir(updates_dir()).entryList(QDir::Files), QStringList{QStringLiteral("lintor_0.9.8.deb")});
        QTRY_VERIFY(probe().lifecycle()->quitting());
        // Quitting alone would only end the program; this flag is what tells an update from the
        // user's own exit.
        QVERIFY(m_controller->wants_relaunch());
    }

    void a_wrong_digest_is_refused_and_nothing_is_installed() {
        Json manifest = release(QStringLiteral("0.9.8"));
        // 64 hexadecimal digits are well formed as a SHA-256, so the manifest is accepted and the
        // refusal comes only after the download, when the digest of the real bytes differs.
        manifest["sha256"] = std::string(64, 'a');
        offer(manifest);
        QMessageBox *prompt = check_and_wait_for(QStringLiteral("updatePrompt"));
        QVERIFY(prompt);
        button(prompt, QStringLiteral("立即更新"))->click();
        QMessageBox *failure = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (failure = open_box(QStringLiteral("updateNotice"))) != nullptr; }, WAIT_MS));
        QCOMPARE(failure->windowTitle(), QStringLiteral("自动更新失败"));
        QCOMPARE(failure->text(), QStringLiteral("安装包校验失败，请重新检查更新"));
        QVERIFY(m_installs.paths.isEmpty());
        // The refused file is removed as well, so a package that failed the check cannot be picked
        // up from the folder later.
        QVERIFY(QDir(updates_dir()).entryList(QDir::Files).isEmpty());
        QVERIFY(!probe().send_block()->paused());
        QVERIFY(probe().chat_page()->sending_enabled());
        QVERIFY(!probe().lifecycle()->quitting());
    }

    // A release this version is too old for pauses sending; every attempt brings the prompt back.
    void a_mandatory_release_pauses_sending_until_updated() {
        // No "mandatory" field is set: the client's 0.9.7 is below the minimum of 0.9.8, and that
        // alone makes the release mandatory. The prompt then has a button to quit.
        offer(with(release(QStringLiteral("0.9.8")), "minimum_supported_version", "0.9.8"));
        QMessageBox *prompt = check_and_wait_for(QStringLiteral("updatePrompt"));
        QVERIFY(prompt);
        QVERIFY(prompt->text().contains(QStringLiteral("\n\n该版本为必须更新，更新完成前暂停双人互动。")));
        QVERIFY(button(prompt, QStringLiteral("退出应用")));
        save(prompt, QStringLiteral("update-prompt-mandatory.png"));
        QVERIFY(!probe().chat_page()->sending_enabled());

        // The prompt stays; one send attempt later it is the same prompt, never a second.
        probe().messages()->send_message(QStringLiteral("你好"));
        QCOMPARE(test::PetProbe(probe().pet()).bubble_text(), QStringLiteral("需要完成更新后才能继续发送"));
        QTest::qWait(20);
        // Counted by hand because open_box stops at the first match and would not notice a second
        // prompt.
        int prompts = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            prompts += widget->objectName() == QLatin1String("updatePrompt") && widget->isVisible();
        QCOMPARE(prompts, 1);

        button(prompt, QStringLiteral("退出应用"))->click();
        QTRY_VERIFY(probe().lifecycle()->quitting());
        // Leaving by the prompt's button ends the program for good, with no restart as after an
        // installation.
        QVERIFY(!m_controller->wants_relaunch());
    }

    void a_failed_mandatory_download_offers_retry_or_quit() {
        Json manifest = with(release(QStringLiteral("0.9.8")), "mandatory", true);
        // Declares 3,145,744 bytes where 3,145,745 arrive. The digest is still right, so the size
        // is the one thing that can stop this download.
        manifest["size"] = m_package.size() - 1; // one byte more arrives than declared
        offer(manifest);
        QMessageBox *prompt = check_and_wait_for(QStringLiteral("updatePrompt"));
        QVERIFY(prompt);
        button(prompt, QStringLiteral("立即更新"))->click();
        // Read with no wait, so the dialog must exist by the time the click returns.
        QProgressDialog *progress = probe().updates()->progress_dialog();
        QVERIFY(progress);
        QCOMPARE(progress->windowTitle(), QStringLiteral("正在更新到 0.9.8"));
        QCOMPARE(progress->windowModality(), Qt::ApplicationModal);
        save(progress, QStringLiteral("update-progress-mandatory.png"));
        QMessageBox *failure = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (failure = open_box(QStringLiteral("updateFailure"))) != nullptr; }, WAIT_MS));
        QCOMPARE(failure->text(), QStringLiteral("安装包大小超过版本信息声明\n\n当前版本已暂停双人互动。"));
        save(failure, QStringLiteral("update-failed-mandatory.png"));
        // The failed download does not lift the pause, since the release is still mandatory.
        // Closing the box therefore quits the program and does not return to the chat.
        QVERIFY(probe().send_block()->paused());
        failure->button(QMessageBox::Close)->click();
        QTRY_VERIFY(probe().lifecycle()->quitting());
        QVERIFY(m_installs.paths.isEmpty());
    }

    void a_cancelled_download_reenables_sending() {
        offer(release(QStringLiteral("0.9.8")));
        QMessageBox *prompt = check_and_wait_for(QStringLiteral("updatePrompt"));
        QVERIFY(prompt);
        // The server answers on this thread, so nothing arrives before the cancel below.
        button(prompt, QStringLiteral("立即更新"))->click();
        QProgressDialog *progress = probe().updates()->progress_dialog();
        QVERIFY(progress);
        QCOMPARE(progress->labelText(), QStringLiteral("正在准备下载…"));
        // Even an optional release pauses sending while its download runs; the end of the test
        // checks that cancelling lifts the pause again.
        QVERIFY(probe().send_block()->paused());
        // QProgressDialog has no getter for its cancel button, so it is looked up by its text
        // among the children.
        QPushButton *cancel = nullptr;
        for (QPushButton *candidate : progress->findChildren<QPushButton *>())
            cancel = candidate->text() == QStringLiteral("取消下载") ? candidate : cancel;
        QVERIFY(cancel);
        cancel->click();
        QMessageBox *failure = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (failure = open_box(QStringLiteral("updateNotice"))) != nullptr; }, WAIT_MS));
        QCOMPARE(failure->windowTitle(), QStringLiteral("自动更新失败"));
        QCOMPARE(failure->text(), QStringLiteral("已取消下载"));
        QVERIFY(!probe().send_block()->paused());
        QVERIFY(probe().chat_page()->sending_enabled());
        QVERIFY(m_installs.paths.isEmpty());
        QVERIFY(QDir(updates_dir()).entryList(QDir::Files).isEmpty());
    }

    void a_second_check_while_one_runs_is_told_so() {
        offer(release(QStringLiteral("0.9.8")));
        // The server has not answered the first before the second is asked for.
        probe().updates()->check_for_updates(true);
        // The refusal comes within this very call, which is why the box is looked for without
        // waiting. The first check is not disturbed and still ends in its prompt.
        probe().updates()->check_for_updates(true);
        QMessageBox *busy = open_box(QStringLiteral("updateNotice"));
        QVERIFY(busy);
        QCOMPARE(busy->text(), QStringLiteral("更新任务正在进行中。"));
        QTRY_VERIFY_WITH_TIMEOUT(open_box(QStringLiteral("updatePrompt")), WAIT_MS);
    }

    // Only the start of the text is compared, as what follows the colon in the second row is left
    // open. Just that row expects the folder to be opened, for the user to install the package by
    // hand.
    void what_the_installer_answers_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text_start");
        QTest::addColumn<bool>("folder_opened");
        QTest::newRow("the user dismisses the system's prompt") << int(Outcome::cancelled) << "自动更新失败"
                                                                << "已取消安装。" << false;
        QTest::newRow("no privileged installer here") << int(Outcome::unavailable) << "发现新版本"
                                                      << "新版本已下载并通过校验：" << true;
    }
    void what_the_installer_answers() {
        QFETCH(int, outcome);
        QFETCH(QString, title);
        QFETCH(QString, text_start);
        QFETCH(bool, folder_opened);
        // Must be set before the update is accepted, because the installer reads the outcome when
        // it answers.
        m_installs.outcome = Outcome(outcome);
        offer(release(QStringLiteral("0.9.8")));
        QMessageBox *prompt = check_and_wait_for(QStringLiteral("updatePrompt"));
        QVERIFY(prompt);
        button(prompt, QStringLiteral("立即更新"))->click();
        QMessageBox *answer = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (answer = open_box(QStringLiteral("updateNotice"))) != nullptr; }, WAIT_MS));
        QCOMPARE(answer->windowTitle(), title);
        QVERIFY2(answer->text().startsWith(text_start), qPrintable(answer->text()));
        // The address is a file URL for the folder, not for the package. It is caught in m_opened
        // by the replaced open_url, so no file manager starts.
        QCOMPARE(m_opened.contains(QUrl::fromLocalFile(updates_dir()).toString()), folder_opened);
        QVERIFY(!probe().send_block()->paused());
        QVERIFY(!probe().lifecycle()->quitting());
        QVERIFY(!m_controller->wants_relaunch());
    }

    // A manifest that points elsewhere ends the check with its reason, never the program.
    void hostile_manifests_end_the_check_with_a_message_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message_start");
        QTest::newRow("not JSON") << QByteArray("<html>") << "无法获取版本信息：";
        QTest::newRow("an array") << QByteArray("[1, 2]") << "版本信息格式错误";
        // Everything but the address is well formed here, so the address is the only reason left
        // for refusing the manifest.
        const auto pointing_to = [](const char *address) {
            return QByteArray::fromStdString(dump_json(Json{{"version", "0.9.8"},
                                                            {"download_url", address},
                                                            {"sha256", std::string(64, 'a')},
                                                            {"size", 1}}));
        };
        QTest::newRow("another host")
            << pointing_to("https://evil.test/x.deb") << "更新地址必须与官网来源一致";
        // Ports end at 65535, so 99999 makes the address itself invalid. Only the start common to
        // address errors is expected here.
        QTest::newRow("a port that does not parse")
            << pointing_to("http://127.0.0.1:99999/x.deb") << "更新地址";
        // The version is an array where text is needed; the check must turn this into a message
        // and not let a type error escape.
        QTest::newRow("a version of the wrong type")
            << QByteArray(R"({"version": [0, 9, 8]})") << "无效的版本号：";
    }
    void hostile_manifests_end_the_check_with_a_message() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message_start);
        // Written directly and not through offer(), which takes JSON, while these bodies need not
        // be JSON at all. The explicit close puts the bytes on disk before the server is asked, as
        // the file object lives until the test ends.
        QFile file(m_downloads.filePath(QStringLiteral("latest-linux.json")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
        file.close();
        QMessageBox *box = check_and_wait_for(QStringLiteral("updateNotice"));
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("检查更新失败"));
        QVERIFY2(box->text().startsWith(message_start), qPrintable(box->text()));
        QVERIFY(!probe().updates()->pending_release());
        QVERIFY(!probe().lifecycle()->quitting());
    }
};

QTEST_MAIN(TestUpdateFlow)
#include "tst_update_flow.moc"
