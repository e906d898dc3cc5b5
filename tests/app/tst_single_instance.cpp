#include "app/activation_link.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "common/client_config.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace lintor;

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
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
        QTest::newRow("host ignored") << "kezu://anything/else?x=1&token=t2#frag"
                                      << "t2";
    }
    void token_query_value() {
        QFETCH(QString, link);
        QFETCH(QString, token);
        QCOMPARE(activation_query_value(link, QStringLiteral("token")), token);
    }

    void second_start_hands_over_its_link() {
        const QString instance = QStringLiteral("test-%1").arg(QCoreApplication::applicationPid());
        auto server = ensure_single_instance(instance, {});
        QVERIFY(server);
        QVERIFY(server->isListening());

        QStringList received;
        connect(server.get(), &QLocalServer::newConnection, this, [&] {
            receive_instance_activation(server.get(), [&](const QString &text) { received << text; });
        });

        QVERIFY(!ensure_single_instance(instance, {"lintor", "--flag", "kezu://login?token=t1"}));
        QTRY_COMPARE(received, QStringList{"kezu://login?token=t1"});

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
        auto second = ensure_single_instance(instance, {});
        QVERIFY(second && second->isListening());
    }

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

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
