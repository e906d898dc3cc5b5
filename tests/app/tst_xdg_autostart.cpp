// Starting at login on Linux: the XDG autostart entry the switch writes and removes, the Exec
// line a launcher must split back into exactly the program's path, and folders that refuse.
#include "app/autostart_switch.h"
#include "app/xdg_autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lintor;

namespace {

// A file that cannot be opened reads as empty, the same as an empty file, so checks built on this
// compare against text that is not empty.
QByteArray read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes) {
    // A fresh temporary folder has no autostart folder yet, and opening a file for writing does
    // not create its parents.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY returns from the function it stands in, which works here because the helper returns
    // void.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The Exec value as a launcher reads it: string escapes first, then quoting, "%%" as "%".
QStringList launcher_split(const QString &exec) {
    QString unescaped;
    // First pass, over the raw value from the file. Four backslashes in the value become two here,
    // and the quoting pass below turns those two into one.
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) {
            // Any other escaped character stands for itself, which covers the doubled backslash. A
            // lone backslash at the very end is kept as it is.
            const QChar next = exec[++i];
            unescaped += next == QLatin1Char('n')   ? QChar('\n')
                         : next == QLatin1Char('t') ? QChar('\t')
                         : next == QLatin1Char('r') ? QChar('\r')
                         : next == QLatin1Char('s') ? QChar(' ')
                                                    : next;
        } else if (exec[i] == QLatin1Char('%') && i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%')) {
            // Both signs are consumed, so "/opt/100%%/lintor" gives "/opt/100%/lintor"; a single
            // "%" passes through unchanged.
            unescaped += QLatin1Char('%');
            ++i;
        } else {
            unescaped += exec[i];
        }
    }
    QStringList arguments;
    QString current;
    bool in_quotes = false;
    // True once an argument has begun, even an empty quoted one. Runs of spaces therefore add
    // nothing, while "" still counts as an argument.
    bool any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        // Inside quotes a space belongs to the argument, and a backslash makes the next character
        // literal, so an escaped quote does not end the quoting.
        if (in_quotes) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                current += unescaped[++i];
            else if (c == QLatin1Char('"'))
                in_quotes = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            in_quotes = any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any)
                arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no space after it to push it out.
    if (any)
        arguments << current;
    return arguments;
}

// Runs `job` in a child as the user "nobody" when this process is root (who passes mode bits),
// and hands back the text it returned.
QString as_unprivileged(const std::function<QString()> &job) {
    // The job's text crosses from child to parent here: index 0 is the read end, index 1 the write
    // end.
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return QStringLiteral("<no pipe>");
    // The child works on a copy of memory, so whatever the job changes in its objects is lost; the
    // parent sees just the text and changes on disk.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // The group has to go first: once the user is no longer root, changing the group would be
        // refused. If either call fails, the job must not run with root's rights, so the child
        // leaves with 100.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        const QByteArray text = job().toUtf8();
        // A short or failed write ends the child with 101. _exit skips the destructors and exit
        // handlers copied from the parent, which would otherwise act on the parent's temporary
        // folders.
        const ssize_t written = ::write(pipe_ends[1], text.constData(), size_t(text.size()));
        ::_exit(written == text.size() ? 0 : 101);
    }
    ::close(pipe_ends[1]);
    QByteArray text;
    char buffer[512];
    ssize_t got = 0;
    // Reading ends when no write end is open any more, which is why the parent closed its own copy
    // first. Draining the pipe before waitpid keeps a child with a long text from blocking on a
    // full pipe.
    while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    ::close(pipe_ends[0]);
    int status = 0;
    // Trouble in the harness gives a marker text, because an empty string is what set_enabled
    // returns on success and would be mistaken for it. The check for a failed fork comes first, so
    // waitpid is never called with -1.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<child failed>");
    return QString::fromUtf8(text);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Quoting is checked on strings alone; the later tests work on real
// entries in temporary folders.
class TestXdgAutostart : public QObject {
    Q_OBJECT

private slots:
    void entry_path_data() {
        QTest::addColumn<QString>("config_home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unset") << QString() << "/home/u/.config/autostart/lintor.desktop";
        // The XDG base directory rules call a relative path invalid, so "cfg" must give the same
        // result as no value at all.
        QTest::newRow("relative is ignored") << "cfg"
                                             << "/home/u/.config/autostart/lintor.desktop";
        QTest::newRow("absolute") << "/tmp/x"
                                  << "/tmp/x/autostart/lintor.desktop";
    }
    void entry_path() {
        QFETCH(QString, config_home);
        QFETCH(QString, expected);
        // Both folders are passed in, so the result does not depend on who runs the test.
        QCOMPARE(XdgAutostart::entry_path_for(config_home, QStringLiteral("/home/u")), expected);
    }

    void exec_quoting_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("instance");
        // The value exactly as it stands in the file. The C++ literals double every backslash once
        // more.
        QTest::addColumn<QString>("exec");

        QTest::newRow("plain") << "/usr/bin/lintor"
                               << "default"
                               << "/usr/bin/lintor";
        // An empty id counts as the default instance and adds no env prefix.
        QTest::newRow("no instance id") << "/usr/bin/lintor"
                                        << ""
                                        << "/usr/bin/lintor";
        QTest::newRow("space") << "/opt/My Apps/lintor"
                               << "default"
                               << "\"/opt/My Apps/lintor\"";
        // Two layers add up: quoting puts one backslash before the quote, then string escaping
        // doubles it, so the file holds two backslashes and the quote.
        QTest::newRow("double quote") << "/opt/a\"b/lintor"
                                      << "default"
                                      << "\"/opt/a\\\\\"b/lintor\"";
        QTest::newRow("dollar") << "/opt/$HOME/lintor"
                                << "default"
                                << "\"/opt/\\\\$HOME/lintor\"";
        QTest::newRow("backtick") << "/opt/`x`/lintor"
                                  << "default"
                                  << "\"/opt/\\\\`x\\\\`/lintor\"";
        // One backslash in the path becomes two by quoting and four by string escaping.
        QTest::newRow("backslash") << "/opt/a\\b/lintor"
                                   << "default"
                                   << "\"/opt/a\\\\\\\\b/lintor\"";
        // These characters force quotes around the path but need no backslash inside them.
        QTest::newRow("single quote and ampersand") << "/opt/Tom's & Co/lintor"
                                                    << "default"
                                                    << "\"/opt/Tom's & Co/lintor\"";
        QTest::newRow("percent is no field code") << "/opt/100%/lintor"
                                                  << "default"
                                                  << "/opt/100%%/lintor";
        // The tab forces quotes, and string escaping then writes it as a backslash and "t".
        QTest::newRow("tab") << "/opt/a\tb/lintor"
                             << "default"
                             << "\"/opt/a\\tb/lintor\"";
        QTest::newRow("chinese") << "/opt/桌宠/lintor"
                                 << "default"
                                 << "/opt/桌宠/lintor";
        // Exec has no syntax for setting a variable, so env sets it and then starts the program.
        QTest::newRow("instance") << "/usr/bin/lintor"
                                  << "work-2"
                                  << "env LINTOR_INSTANCE_ID=work-2 /usr/bin/lintor";
        QTest::newRow("instance and space") << "/opt/My Apps/lintor"
                                            << "b_1"
                                            << "env LINTOR_INSTANCE_ID=b_1 \"/opt/My Apps/lintor\"";
    }
    void exec_quoting() {
        QFETCH(QString, program);
        QFETCH(QString, instance);
        QFETCH(QString, exec);
        const QString value = XdgAutostart::exec_value(program, instance);
        QCOMPARE(value, exec);
        // Whatever the quoting, a launcher gets back exactly the path (and the instance).
        QStringList expected{program};
        // Without an id of its own the program is the sole argument; otherwise env and the
        // assignment come before it.
        if (!instance.isEmpty() && instance != QLatin1String("default"))
            expected = QStringList{"env", "LINTOR_INSTANCE_ID=" + instance, program};
        QCOMPARE(launcher_split(value), expected);
    }

    void toggling_writes_and_removes_the_entry() {
        QTemporaryDir config;
        // Set before the switch is made, so that the entry lands in the temporary folder instead
        // of the user's real configuration.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const QString entry = config.filePath(QStringLiteral("autostart/lintor.desktop"));
        AutostartSwitch autostart(make_platform_autostart(QStringLiteral("second")));
        // The spies are attached before the first request and are not cleared, so the expected
        // counts climb 1, 2, 3 over the three steps.
        QSignalSpy state(&autostart, &AutostartSwitch::state_changed);
        QSignalSpy failed(&autostart, &AutostartSwitch::failed);
        QCOMPARE(autostart.enabled(), std::nullopt); // not known before the first read is back
        autostart.refresh();
        // The answer arrives through the event loop, which QTRY_COMPARE keeps running while it
        // waits.
        QTRY_COMPARE(state.count(), 1);
        QCOMPARE(state.last().first().toBool(), false);

        autostart.set_enabled(true);
        QTRY_COMPARE(state.count(), 2);
        QCOMPARE(state.last().first().toBool(), true);
        QCOMPARE(autostart.enabled(), std::optional<bool>(true));
        const QByteArray text = read(entry);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // Splitting at newlines makes each expected text match a whole line, not just part of a
        // longer one.
        for (const QByteArray &line :
             {QByteArray("Type=Application"), QByteArray("Icon=lintor"),
              QByteArray("X-GNOME-Autostart-enabled=true"),
              ("Exec=" +
               XdgAutostart::exec_value(QCoreApplication::applicationFilePath(), "second").toUtf8())})
            QVERIFY2(text.split('\n').contains(line), line.constData());
        // Spelled out here because the Exec check above takes its expectation from exec_value
        // itself.
        QVERIFY(text.contains("Exec=env LINTOR_INSTANCE_ID=second /"));
        QCOMPARE(QFileInfo(entry).permissions() & QFile::ExeOwner, QFile::Permissions());
        // Hidden files are listed too, so a leftover with a dot name would show.
        QCOMPARE(QDir(QFileInfo(entry).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"lintor.desktop"}); // no temporary left beside it

        autostart.set_enabled(false);
        QTRY_COMPARE(state.count(), 3);
        QCOMPARE(state.last().first().toBool(), false);
        QVERIFY(!QFile::exists(entry));
        // Covers all three steps, since the spy has been listening from the start.
        QCOMPARE(failed.count(), 0);
        qunsetenv("XDG_CONFIG_HOME");
    }

    // An entry another copy (or an older path of this one) left starts something at login: it
    // reads as on, and switching on writes this program over it.
    void a_foreign_entry_counts_as_on_and_is_rewritten() {
        QTemporaryDir config;
        // The temporary path is absolute, so the home folder is not consulted and may be empty.
        const QString entry = XdgAutostart::entry_path_for(config.path(), QString());
        write(entry, "[Desktop Entry]\nType=Application\nExec=/old/place/lintor\n");
        XdgAutostart raw(entry, QStringLiteral("/new/place/lintor"), QStringLiteral("default"));
        QVERIFY(raw.enabled());
        // An empty string means success; a refusal would come back as its message.
        QCOMPARE(raw.set_enabled(true), QString());
        // The newlines on both sides pin the complete line, and the next check shows that the old
        // text was replaced, not added to.
        QVERIFY(read(entry).contains("\nExec=/new/place/lintor\n"));
        QVERIFY(!read(entry).contains("/old/place"));
    }

    // The job asks for the opposite of "existing": with no entry it switches on, with an entry it
    // switches off.
    void a_refusing_folder_reports_and_changes_nothing_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("switching on") << false;
        QTest::newRow("switching off") << true;
    }
    void a_refusing_folder_reports_and_changes_nothing() {
        QFETCH(bool, existing);
        QTemporaryDir config;
        // QTemporaryDir creates its folder for the owner alone. The child running as another user
        // must be able to pass through it, or it would fail before reaching the folder under test.
        QVERIFY(::chmod(QFile::encodeName(config.path()).constData(), 0755) == 0);
        const QString entry = XdgAutostart::entry_path_for(config.path(), QString());
        const QByteArray old = "[Desktop Entry]\nExec=/old/lintor\n";
        QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
        if (existing)
            write(entry, old);
        const QByteArray folder = QFile::encodeName(QFileInfo(entry).absolutePath());
        // Mode 0555 allows listing and entering but no creating, renaming or deleting. Deletion
        // depends on the folder's mode, not the file's, so switching off is refused as well. The
        // old entry has to be written before this.
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
        XdgAutostart autostart(entry, QStringLiteral("/usr/bin/lintor"), QStringLiteral("default"));
        const QString failure = as_unprivileged([&] { return autostart.set_enabled(!existing); });
        // Restored before any check on the outcome, because a failing check returns at once and
        // the temporary folder could then not be cleaned up.
        QVERIFY(::chmod(folder.constData(), 0755) == 0);
        QCOMPARE(failure, existing ? QStringLiteral("开机自启动关闭失败：没有权限写入自启动文件夹")
                                   : QStringLiteral("开机自启动开启失败：没有权限写入自启动文件夹"));
        QCOMPARE(autostart.enabled(), existing);
        if (existing)
            QCOMPARE(read(entry), old);
        // Neither a new entry nor a temporary file may remain after the refusal.
        QCOMPARE(QDir(QString::fromLocal8Bit(folder))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 existing ? QStringList{"lintor.desktop"} : QStringList());
    }

    // The switch hands a refusal on as its notice and reports the state it then reads.
    void the_switch_reports_a_refusal() {
        QTemporaryDir config;
        // A plain file in the folder's place blocks root too, so this case needs no child process.
        write(config.filePath(QStringLiteral("autostart")), "a file where the folder should be");
        AutostartSwitch autostart(
            std::make_unique<XdgAutostart>(XdgAutostart::entry_path_for(config.path(), QString()),
                                           QStringLiteral("/usr/bin/lintor"), QStringLiteral("default")));
        QSignalSpy state(&autostart, &AutostartSwitch::state_changed);
        QSignalSpy failed(&autostart, &AutostartSwitch::failed);
        autostart.set_enabled(true);
        QTRY_COMPARE(state.count(), 1);
        // Checked without waiting, so the notice must be out by the time the state has been
        // reported.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("开机自启动开启失败：自启动文件夹的位置被占用"));
        QCOMPARE(state.first().first().toBool(), false);
        // The file in the way must survive untouched.
        QCOMPARE(read(config.filePath(QStringLiteral("autostart"))),
                 QByteArray("a file where the folder should be"));
    }
};

// Creates an application object without a GUI, so the event loop works and no display is needed.
// The moc include below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestXdgAutostart)
#include "tst_xdg_autostart.moc"
