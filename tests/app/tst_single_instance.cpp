/*
 * Checks how a second start of the program finds the first and passes its activation link over a
 * local socket. Tables pin the text rules, from instance name to lock name and from link to query
 * value. The socket tests take the lock through ensure_single_instance, connect newConnection to
 * receive_instance_activation, then start again under the same name and expect a null result there
 * and the link at the first holder. Where the folder matters, XDG_RUNTIME_DIR is changed and put
 * back on leaving. One last test covers the main window, which hides on close unless the program
 * is quitting.
 */
#include "app/activation_link.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "common/client_config.h"
#include "common/private_folder.h"
#include "desktop_requirement.h"
#include "other_user.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lintor;

namespace {

// Uses lstat, so a symbolic link reports its own mode and not that of its target. A path that
// cannot be read gives 07777, which can never pass a comparison with 0700.
mode_t mode_of(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// A local socket peer running as the user "nobody": it listens at `listen_at` and prints what it
// is sent, or connects to `connect_to` and sends `payload`. Either ends by itself within 30 s.
class NobodyPeer {
public:
    // An empty command from as_other_user means there is no way to run as somebody else. Python is
    // looked for at the same absolute path that listen() and send() start.
    static bool possible() {
        return QFile::exists("/usr/bin/python3") && !lintor::test::as_other_user({"true"}).isEmpty();
    }

    // Returns before the socket exists. Callers wait with says("listening"), which is printed only
    // after bind and listen have succeeded.
    void listen(const QString &path) {
        // The accept stands outside the try, so 30 s without a connection ends the script, while a
        // connection that sends nothing costs 2 s and the loop goes on. The flushes matter because
        // Python buffers its output when writing to a pipe.
        run(QStringLiteral("import socket,sys\n"
                           "s=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen(4)\n"
                           "s.settimeout(30)\n"
                           "print('listening',flush=True)\n"
                           "while True:\n"
                           "  c,_=s.accept()\n  c.settimeout(2)\n"
                           "  try:\n    print('got', c.recv(4096).decode(), flush=True)\n"
                           "  except OSError:\n    pass\n"),
            path);
    }
    // "sent" tells that the bytes went into the socket, not that anyone read them. The connection
    // then stays open for another second, so the listener has a live peer to look at.
    void send(const QString &path, const QByteArray &payload) {
        run(QStringLiteral("import socket,sys\n"
                           "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                           "s.sendall(sys.argv[2].encode())\nprint('sent',flush=True)\n"
                           "import time\ntime.sleep(1)\n"),
            path, QString::fromUtf8(payload));
    }
    // Output is gathered in m_output, so a word split over two reads is still found, and one
    // printed earlier matches at once. The wait runs the event loop, which also lets servers in
    // this test process serve their connections meanwhile.
    bool says(const QByteArray &word, int timeout_ms = 5000) {
        return QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains(word);
            },
            timeout_ms);
    }
    QByteArray output() { return m_output += m_process.readAllStandardOutput(); }
    // A QProcess destroyed while its program still runs prints a warning, so the end of the
    // process is awaited after the kill.
    ~NobodyPeer() {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    // Error output goes straight to the test's own, so a Python traceback shows in the log and
    // never mixes with the words that says() looks for. A peer that fails to start is noticed only
    // when says() times out.
    void run(const QString &script, const QString &path, const QString &argument = {}) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList command =
            lintor::test::as_other_user({"/usr/bin/python3", "-c", script, path, argument});
        m_process.start(command.first(), command.mid(1));
        m_process.waitForStarted();
    }
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    // Letters, digits, "-" and "_" stay, Chinese characters included; dots, colons, slashes and
    // spaces are dropped. So "x.y" gives "xy", and a name with nothing left, such as ".:/ !",
    // falls back to "default".
    void lock_name_data() {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("lock");
        QTest::newRow("default") << "default"
                                 << "Lintor-MVP-default";
        QTest::newRow("kept characters") << "a-b_C9"
                                         << "Lintor-MVP-a-b_C9";
        QTest::newRow("chinese kept") << "布布"
                                      << "Lintor-MVP-布布";
        QTest::newRow("punctuation only") << ".:/ !"
                                          << "Lintor-MVP-default";
        QTest::newRow("empty") << ""
                               << "Lintor-MVP-default";
        QTest::newRow("mixed") << "x.y"
                               << "Lintor-MVP-xy";
    }
    void lock_name() {
        QFETCH(QString, instance);
        QFETCH(QString, lock);
        QCOMPARE(instance_lock_name(instance), lock);
    }

    // The value is percent-decoded and then trimmed, so "%20b%20" gives "b". A name of 33
    // characters is refused whole, not cut to 32, and a dot refuses the name where
    // instance_lock_name would merely drop it.
    void activation_instance_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("instance"); // empty: absent
        QTest::newRow("plain") << "kezu://login?token=t&instance=b"
                               << "b";
        QTest::newRow("trimmed") << "kezu://login?instance=%20b%20"
                                 << "b";
        QTest::newRow("32 chars") << "kezu://x?instance=" + QString(32, 'a') << QString(32, 'a');
        QTest::newRow("33 chars") << "kezu://x?instance=" + QString(33, 'a') << QString();
        QTest::newRow("dot") << "kezu://x?instance=a.b" << QString();
        QTest::newRow("first value wins") << "kezu://x?instance=one&instance=two"
                                          << "one";
        QTest::newRow("not a link") << "activate" << QString();
        QTest::newRow("upper scheme") << "KEZU://x?instance=b" << QString();
        QTest::newRow("missing") << "kezu://login?token=t" << QString();
    }
    void activation_instance() {
        QFETCH(QString, payload);
        QFETCH(QString, instance);
        // An absent instance is turned into an empty string to fit the table, so this comparison
        // cannot tell absent from present but empty.
        QCOMPARE(lintor::activation_instance(payload).value_or(QString()), instance);
    }

    void token_query_value_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("token");
        QTest::newRow("plain") << "kezu://login?token=abc"
                               << "abc";
        QTest::newRow("percent") << "kezu://login?token=a%2Bb"
                                 << "a+b";
        QTest::newRow("trimmed") << "kezu://login?token=%20abc%20"
                                 << "abc";
        QTest::newRow("missing") << "kezu://login?instance=b" << QString();
        QTest::newRow("empty") << "kezu://login?token=" << QString();
        // Only the query counts: host and path play no part, and the fragment is cut off, so the
        // token is "t2" and not "t2#frag".
        QTest::newRow("host ignored") << "kezu://anything/else?x=1&token=t2#frag"
                                      << "t2";
    }
    void token_query_value() {
        QFETCH(QString, link);
        QFETCH(QString, token);
        QCOMPARE(activation_query_value(link, QStringLiteral("token")), token);
    }

    void second_start_hands_over_its_link() {
        // The process id in the name keeps test runs going on at the same time from meeting on one
        // socket.
        const QString instance = QStringLiteral("test-%1").arg(QCoreApplication::applicationPid());
        auto server = ensure_single_instance(instance, {});
        QVERIFY(server);
        QVERIFY(server->isListening());

        QStringList received;
        connect(server.get(), &QLocalServer::newConnection, this, [&] {
            receive_instance_activation(server.get(), [&](const QString &text) { received << text; });
        });

        // Null means the link was handed over and this start should end. The link is picked out
        // from among the other arguments. Both ends live on this thread, so the text is received
        // only once QTRY_COMPARE runs the event loop.
        QVERIFY(!ensure_single_instance(instance, {"lintor", "--flag", "kezu://login?token=t1"}));
        QTRY_COMPARE(received, QStringList{"kezu://login?token=t1"});

        // Without a link among its arguments the second start still reports itself, with the plain
        // word "activate".
        QVERIFY(!ensure_single_instance(instance, {"lintor"}));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.last(), QStringLiteral("activate"));
    }

    void stale_socket_is_replaced() {
        const QString instance = QStringLiteral("stale-%1").arg(QCoreApplication::applicationPid());
        {
            auto first = ensure_single_instance(instance, {});
            QVERIFY(first && first->isListening());
            first->close();
        }
        // The first holder has closed and is gone, so there is nobody to hand over to and this
        // call must take the lock itself.
        auto second = ensure_single_instance(instance, {});
        QVERIFY(second && second->isListening());
    }

    // Another local user must not be able to listen where the next start hands over its link:
    // the socket lies in a folder only this user can enter.
    void socket_folder_only_this_user_enters_data() {
        QTest::addColumn<QString>("runtime"); // "private", "shared", "link", "relative" or unset
        QTest::addColumn<bool>("used");
        QTest::newRow("private runtime folder") << "private" << true;
        QTest::newRow("runtime folder others may enter") << "shared" << false;
        QTest::newRow("runtime folder is a link") << "link" << false;
        QTest::newRow("relative runtime folder") << "relative" << false;
        QTest::newRow("no runtime folder") << "" << false;
    }
    // A folder that qualifies holds the socket directly. In the other rows the socket goes to a
    // folder of this user's own under the temporary path, for example /tmp/lintor-1000 for user
    // 1000, with mode 0700.
    void socket_folder_only_this_user_enters() {
        QFETCH(QString, runtime);
        QFETCH(bool, used);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(folder));
        // Set explicitly because the mode mkpath gives depends on the umask. The "link" and
        // "relative" rows keep 0700, so it is the form of the path alone that turns them down.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), runtime == "shared" ? 0755 : 0700) == 0);
        const QString link = home.filePath(QStringLiteral("runtime-link"));
        QVERIFY(QFile::link(folder, link));
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        // A failing QVERIFY or QCOMPARE returns from the function at once, so the variable is put
        // back by a guard and not by a last line.
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", (runtime == "link"       ? link
                                        : runtime == "relative" ? "runtime"
                                                                : folder)
                                           .toUtf8());

        // The slash is dropped from the name, "a/b" becoming "ab", so the socket stays directly in
        // its folder and not in a subfolder.
        const QString path = instance_socket_path(QStringLiteral("a/b"));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Lintor-MVP-ab"));
        const QString parent = QFileInfo(path).path();
        if (used) {
            QCOMPARE(parent, folder);
        } else {
            QCOMPARE(parent, QDir::tempPath() + QStringLiteral("/lintor-%1").arg(::geteuid()));
            QCOMPARE(mode_of(parent), mode_t(0700));
            QCOMPARE(QFileInfo(parent).ownerId(), uint(::geteuid()));
        }
    }

    // Should another user's socket stand where ours belongs anyway, the link is not handed to it
    // and this copy takes the lock; a connection of another user to our socket is closed unread.
    void another_user_gets_no_link() {
        if (!NobodyPeer::possible())
            LINTOR_REQUIRE_DESKTOP(QStringLiteral("a peer of another user: python3, and root or sudo -n"));
        // The peer must pass through the home folder (0755) and create a socket in "open" (0777),
        // while "runtime" stays 0700 so that it still qualifies as the socket folder.
        QTemporaryDir home;
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        const QString open = home.filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(open));
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0755) == 0);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        const QString instance = QStringLiteral("peer-%1").arg(QCoreApplication::applicationPid());
        const QString path = instance_socket_path(instance);
        QCOMPARE(QFileInfo(path).path(), runtime);

        {
            NobodyPeer squatter;
            squatter.listen(open + "/sock");
            QVERIFY(squatter.says("listening"));
            // The peer cannot create anything in "runtime", so its socket is made in "open" and
            // moved here. A rename keeps the owner, and the listener is then reached under the new
            // name. Both folders lie under one home, as a rename cannot cross file systems.
            QVERIFY(::rename(QFile::encodeName(open + "/sock").constData(),
                             QFile::encodeName(path).constData()) == 0);
            auto server = ensure_single_instance(instance, {"lintor", "kezu://login?token=secret"});
            QVERIFY2(server && server->isListening(), "this copy did not take its own lock");
            // Gives the peer time to receive and print; without the wait, output lacking the link
            // would prove little.
            QTest::qWait(300);
            QVERIFY2(!squatter.output().contains("secret"), squatter.output().constData());

            // Our own listener: only this user's connections are read.
            QStringList received;
            connect(server.get(), &QLocalServer::newConnection, this, [&] {
                receive_instance_activation(server.get(), [&](const QString &text) { received << text; });
            });
            // Opens folder and socket to everybody for a moment, so the connection does come
            // through and only the check of who is connecting can keep its text out.
            QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0711) == 0);
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
            NobodyPeer intruder;
            intruder.send(path, "kezu://login?token=planted");
            QVERIFY(intruder.says("sent"));
            QTest::qWait(300);
            QVERIFY(received.isEmpty());
            // Must come before the next start: a runtime folder others may enter is passed over,
            // and that start would look for the socket elsewhere. The link arriving afterwards
            // shows the listener still worked, so the empty list above was a refusal.
            QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
            QVERIFY(!ensure_single_instance(instance, {"lintor", "kezu://login?token=mine"}));
            QTRY_COMPARE(received, QStringList{"kezu://login?token=mine"});
        }
    }

    // close() returns false when the window refuses the close event. The refused close hides the
    // window, signals once and clears the request for the chat; with "kezuQuitting" set the close
    // goes through and the signal count stays at 1.
    void main_window_hides_instead_of_closing() {
        ClientConfig config("http://127.0.0.1:1", "default");
        MainWindow window(config);
        QSignalSpy hidden(&window, &MainWindow::hidden_to_tray);
        window.show();
        window.setProperty("kezuChatRequested", true);
        QVERIFY(!window.close());
        QVERIFY(window.isHidden());
        QCOMPARE(hidden.size(), 1);
        QCOMPARE(window.property("kezuChatRequested").toBool(), false);

        window.show();
        window.setProperty("kezuQuitting", true);
        QVERIFY(window.close());
        QCOMPARE(hidden.size(), 1);
    }
};

// Supplies a main with a QApplication, which the window test needs. The .moc file is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
