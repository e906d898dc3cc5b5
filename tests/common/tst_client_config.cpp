/*
 * Checks how the client's addresses, instance name and data directory follow from environment
 * variables and a packaged JSON config. The table-driven tests pair a _data slot that fills rows
 * with a slot of the same name, which Qt Test runs once per row. A typical test creates an
 * EnvGuard, sets or unsets the variables, and only then builds a ClientConfig or calls a free
 * function, so the code under test sees the row's environment. The environment is shared by the
 * whole process, so a change without a guard would carry over into later tests.
 */
#include "common/client_config.h"
#include "common/constants.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lintor;

// Keeps the environment variables a test touches and restores them afterwards.
class EnvGuard {
public:
    // The names are kept as bare pointers and read again in the destructor, so they must outlive
    // the guard; string literals do. Create the guard before the first change, because it records
    // the values present at this moment.
    explicit EnvGuard(std::initializer_list<const char *> names) {
        for (const char *name : names)
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    // Runs also when a failed QVERIFY or QCOMPARE returns early from the test, so a failing row
    // does not disturb the next one.
    ~EnvGuard() {
        for (const auto &entry : m_saved) {
            // A variable that was set to an empty value is put back as empty, while one that did
            // not exist is removed again. The instance id test below shows that the two states can
            // give different results.
            if (entry.was_set)
                qputenv(entry.name, entry.value);
            else
                qunsetenv(entry.name);
        }
    }

private:
    struct Saved {
        const char *name;
        // Needed beside the value because qgetenv returns an empty array both for an unset
        // variable and for an empty one.
        bool was_set;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

// Qt Test finds the tests through the meta-object, so a new test must be a private slot to run at
// all.
class TestClientConfig : public QObject {
    Q_OBJECT
private slots:
    void derived_addresses_data() {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("api_url"); // as the REST client gets it
        QTest::addColumn<QString>("ws");
        QTest::addColumn<QString>("website");
        QTest::newRow("default") << "http://127.0.0.1:8000"
                                 << "http://127.0.0.1:8000"
                                 << "ws://127.0.0.1:8000/ws"
                                 << "http://127.0.0.1:14173/";
        // One slash or several at the end are dropped before the socket path is added; otherwise
        // the result would contain a double slash ahead of "ws".
        QTest::newRow("trailing slash") << "http://127.0.0.1:8000/"
                                        << "http://127.0.0.1:8000"
                                        << "ws://127.0.0.1:8000/ws"
                                        << "http://127.0.0.1:14173/";
        QTest::newRow("several trailing slashes") << "https://api.example.test///"
                                                  << "https://api.example.test"
                                                  << "wss://api.example.test/ws"
                                                  << "https://api.example.test/";
        QTest::newRow("https without port") << "https://api.example.test"
                                            << "https://api.example.test"
                                            << "wss://api.example.test/ws"
                                            << "https://api.example.test/";
        // An explicit 443 survives in the website address, whereas the rows with ports 8000 and
        // 9000 expect it to be replaced by 14173. An address without a port stays without one.
        QTest::newRow("explicit 443 and slash") << "https://api.example.test:443/"
                                                << "https://api.example.test:443"
                                                << "wss://api.example.test:443/ws"
                                                << "https://api.example.test:443/";
        // The brackets around the IPv6 host must survive in all three results, since without them
        // the port could not be told from the last group of the address.
        QTest::newRow("ipv6") << "http://[::1]:8000"
                              << "http://[::1]:8000"
                              << "ws://[::1]:8000/ws"
                              << "http://[::1]:14173/";
        QTest::newRow("ipv6 and slash") << "http://[::1]:8000/"
                                        << "http://[::1]:8000"
                                        << "ws://[::1]:8000/ws"
                                        << "http://[::1]:14173/";
        QTest::newRow("user info dropped on other port") << "http://me@host.test:9000"
                                                         << "http://me@host.test:9000"
                                                         << "ws://me@host.test:9000/ws"
                                                         << "http://host.test:14173/";
        // The path counts for the socket address, where "/api/" becomes "/api/ws", but is dropped
        // from the website, which sits at the root of the host.
        QTest::newRow("path kept in ws") << "http://host.test/api/"
                                         << "http://host.test/api"
                                         << "ws://host.test/api/ws"
                                         << "http://host.test/";
        // The two slashes belonging to the scheme are not trailing slashes and stay. With no host
        // there is no website to derive, so an empty string is expected there, while the socket
        // address is still put together from the text.
        QTest::newRow("no host") << "http://"
                                 << "http://"
                                 << "ws:///ws" << QString();
        QTest::newRow("only slashes after the scheme") << "http:///"
                                                       << "http://"
                                                       << "ws:///ws" << QString();
        // The API and socket addresses pass the bad port through as text; only the website, which
        // needs a port it can understand, comes out empty.
        QTest::newRow("port not a number") << "http://host.test:abc"
                                           << "http://host.test:abc"
                                           << "ws://host.test:abc/ws" << QString();
    }
    void derived_addresses() {
        QFETCH(QString, api);
        QFETCH(QString, api_url);
        QFETCH(QString, ws);
        QFETCH(QString, website);
        EnvGuard guard({"LINTOR_API_URL"});
        // Set before the ClientConfig is built, so the test does not depend on whether the
        // variable is read at construction or on the call.
        qputenv("LINTOR_API_URL", api.toUtf8());
        ClientConfig config;
        QCOMPARE(config.api_url(), api_url);
        QCOMPARE(config.ws_url(), ws);
        QCOMPARE(config.website_url(), website);
    }

    // The blanks around the value must survive, so neither trimming nor validation may be applied
    // to an address given through the environment.
    void environment_overrides_are_taken_as_written() {
        EnvGuard guard({"LINTOR_API_URL"});
        qputenv("LINTOR_API_URL", " not-validated ");
        ClientConfig config;
        QCOMPARE(config.api_url(), QStringLiteral(" not-validated "));
    }

    void website_override_data() {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("packaged");
        QTest::addColumn<QString>("configured"); // empty: derived from the API address
        QTest::newRow("neither") << QByteArray() << "{}"
                                 << "";
        // Both sources are set here: the environment wins and keeps its leading blank, while the
        // next row shows the packaged value being trimmed.
        QTest::newRow("environment, as written")
            << QByteArray(" http://web.test:9000/") << "{\"web_url\": \"https://packaged.test/\"}"
            << " http://web.test:9000/";
        QTest::newRow("packaged, trimmed")
            << QByteArray() << "{\"web_url\": \" https://packaged.test:8443/ \"}"
            << "https://packaged.test:8443/";
        // An unusable packaged value counts as not configured and gives an empty result, not an
        // error. The same holds below for an upper-case scheme and for a number.
        QTest::newRow("packaged without scheme") << QByteArray() << "{\"web_url\": \"packaged.test\"}"
                                                 << "";
        QTest::newRow("packaged upper-case scheme")
            << QByteArray() << "{\"web_url\": \"HTTPS://packaged.test/\"}"
            << "";
        QTest::newRow("packaged not text") << QByteArray() << "{\"web_url\": 8443}"
                                           << "";
    }
    void website_override() {
        QFETCH(QByteArray, environment);
        QFETCH(QString, packaged);
        QFETCH(QString, configured);
        EnvGuard guard({"LINTOR_WEB_URL"});
        // An empty array in the row stands for an unset variable, so these rows cannot express a
        // variable that is set but empty.
        if (environment.isEmpty())
            qunsetenv("LINTOR_WEB_URL");
        else
            qputenv("LINTOR_WEB_URL", environment);
        const std::optional<Json> config = parse_json(packaged);
        // QVERIFY returns from the test on failure, which keeps the dereference below from
        // touching an empty optional when a row holds broken JSON.
        QVERIFY(config);
        QCOMPARE(configured_website_url(*config), configured);
    }

    void trusted_asset_hosts_data() {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("packaged");
        QTest::addColumn<QString>("host");
        QTest::newRow("neither") << QByteArray() << "{}"
                                 << "";
        // The packaged host is trimmed and lower-cased: " CDN.example.com " is expected as
        // "cdn.example.com".
        QTest::newRow("packaged") << QByteArray() << R"({"asset_cdn_host": " CDN.example.com "})"
                                  << "cdn.example.com";
        QTest::newRow("environment wins") << QByteArray("127.0.0.1:8444") << R"({"asset_cdn_host": "x.test"})"
                                          << "127.0.0.1:8444";
        // Only a host with an optional port is accepted. A scheme, a path, user information or an
        // inner blank makes the value count as absent instead of being cut down to its host part.
        QTest::newRow("a URL is no host") << QByteArray("https://cdn.example.com") << "{}"
                                          << "";
        QTest::newRow("a path is no host") << QByteArray() << R"({"asset_cdn_host": "cdn.example.com/webp"})"
                                           << "";
        QTest::newRow("user information") << QByteArray("me@cdn.example.com") << "{}"
                                          << "";
        // Ports end at 65535, so 99999 is refused, and the next row refuses 0 at the other end of
        // the range.
        QTest::newRow("bad port") << QByteArray("cdn.example.com:99999") << "{}"
                                  << "";
        QTest::newRow("port 0") << QByteArray("cdn.example.com:0") << "{}"
                                << "";
        QTest::newRow("not text") << QByteArray() << R"({"asset_cdn_host": ["cdn.example.com"]})"
                                  << "";
        QTest::newRow("inner space") << QByteArray("cdn example.com") << "{}"
                                     << "";
    }
    void trusted_asset_hosts() {
        QFETCH(QByteArray, environment);
        QFETCH(QString, packaged);
        QFETCH(QString, host);
        // One table serves two lookups, the CDN host and the object storage host, so both
        // variables are guarded, cleared and given the same value.
        EnvGuard guard({"LINTOR_ASSET_CDN_HOST", "LINTOR_OBJECT_STORAGE_HOST"});
        qunsetenv("LINTOR_ASSET_CDN_HOST");
        qunsetenv("LINTOR_OBJECT_STORAGE_HOST");
        if (!environment.isEmpty()) {
            qputenv("LINTOR_ASSET_CDN_HOST", environment);
            qputenv("LINTOR_OBJECT_STORAGE_HOST", environment);
        }
        const std::optional<Json> config = parse_json(packaged);
        QVERIFY(config);
        QCOMPARE(configured_asset_cdn_host(*config), host);
        // The rows name only the CDN key, so its value is copied under the storage key for the
        // second lookup. The key is tested first because indexing a const JSON object requires the
        // key to exist.
        Json renamed = Json::object();
        if (config->contains("asset_cdn_host"))
            renamed["object_storage_host"] = (*config)["asset_cdn_host"];
        QCOMPARE(configured_object_storage_host(renamed), host);
    }

    void website_url_takes_the_override_else_derives() {
        EnvGuard guard({"LINTOR_API_URL", "LINTOR_WEB_URL"});
        qputenv("LINTOR_API_URL", "http://127.0.0.1:8000");
        qunsetenv("LINTOR_WEB_URL");
        QCOMPARE(ClientConfig().website_url(), QStringLiteral("http://127.0.0.1:14173/"));
        // The website override must not reach back to the API: the socket address checked last
        // still follows port 8000.
        qputenv("LINTOR_WEB_URL", "https://kezu.test/");
        QCOMPARE(ClientConfig().website_url(), QStringLiteral("https://kezu.test/"));
        QCOMPARE(ClientConfig().ws_url(), QStringLiteral("ws://127.0.0.1:8000/ws")); // the API stays
    }

    void update_address_data() {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("packaged");
        QTest::addColumn<QString>("configured"); // empty: derived from the website
        QTest::newRow("neither") << QByteArray() << "{}"
                                 << "";
        QTest::newRow("environment, as written")
            << QByteArray(" https://up.test/x.json") << "{\"update_url\": \"https://packaged.test/m.json\"}"
            << " https://up.test/x.json";
        QTest::newRow("packaged, trimmed")
            << QByteArray() << "{\"update_url\": \" https://packaged.test/m.json \"}"
            << "https://packaged.test/m.json";
        QTest::newRow("packaged without scheme")
            << QByteArray() << "{\"update_url\": \"packaged.test/m.json\"}"
            << "";
        QTest::newRow("packaged not text") << QByteArray() << "{\"update_url\": [\"https://a.test/\"]}"
                                           << "";
        // A null is treated like a missing key, so the caller falls back to the derived address.
        QTest::newRow("packaged null") << QByteArray() << "{\"update_url\": null}"
                                       << "";
    }
    void update_address() {
        QFETCH(QByteArray, environment);
        QFETCH(QString, packaged);
        QFETCH(QString, configured);
        EnvGuard guard({"LINTOR_UPDATE_URL"});
        if (environment.isEmpty())
            qunsetenv("LINTOR_UPDATE_URL");
        else
            qputenv("LINTOR_UPDATE_URL", environment);
        const std::optional<Json> config = parse_json(packaged);
        QVERIFY(config);
        QCOMPARE(configured_update_url(*config), configured);
    }

    // The steps build on each other and their order matters. First the address follows the API,
    // then the website override, then its own variable, and each later variable is set while the
    // earlier ones stay in place, which proves that it takes precedence.
    void update_url_lies_under_the_website_unless_set() {
        EnvGuard guard({"LINTOR_API_URL", "LINTOR_WEB_URL", "LINTOR_UPDATE_URL"});
        qunsetenv("LINTOR_UPDATE_URL");
        qunsetenv("LINTOR_WEB_URL");
        // The manifest name depends on the platform, so the comparisons take it from the function;
        // the literal name is checked for Linux only.
        const QString name = update_manifest_name();
        qputenv("LINTOR_API_URL", "http://127.0.0.1:8000");
        QCOMPARE(ClientConfig().update_url(), QStringLiteral("http://127.0.0.1:14173/downloads/") + name);
        qputenv("LINTOR_API_URL", "https://kezu.test");
        QCOMPARE(ClientConfig().update_url(), QStringLiteral("https://kezu.test/downloads/") + name);
        qputenv("LINTOR_API_URL", "http://[::1]:8000");
        QCOMPARE(ClientConfig().update_url(), QStringLiteral("http://[::1]:14173/downloads/") + name);
        // With no website to derive from an unreadable API address, the update address is empty
        // too. The website override in the next step is enough to restore it although the API
        // address stays unreadable.
        qputenv("LINTOR_API_URL", "not an address");
        QCOMPARE(ClientConfig().update_url(), QString());
        qputenv("LINTOR_WEB_URL", "https://site.test/");
        QCOMPARE(ClientConfig().update_url(), QStringLiteral("https://site.test/downloads/") + name);
        qputenv("LINTOR_UPDATE_URL", "https://up.test/latest.json");
        QCOMPARE(ClientConfig().update_url(), QStringLiteral("https://up.test/latest.json"));
#if defined(Q_OS_LINUX)
        QCOMPARE(name, QStringLiteral("latest-linux.json"));
#endif
    }

    void instance_id_and_title_data() {
        // Keeps unset apart from empty, which QString comparison cannot do: unset gives the id
        // "default" and a plain title, empty gives an empty id and a title that ends in the bare
        // separator.
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("title");
        QTest::newRow("unset") << false << QString() << "default" << DISPLAY_NAME;
        QTest::newRow("empty") << true << QString() << QString() << DISPLAY_NAME + QStringLiteral(" · ");
        QTest::newRow("named") << true << "b"
                               << "b" << DISPLAY_NAME + QStringLiteral(" · b");
    }
    void instance_id_and_title() {
        QFETCH(bool, set);
        QFETCH(QString, value);
        QFETCH(QString, instance);
        QFETCH(QString, title);
        EnvGuard guard({"LINTOR_INSTANCE_ID"});
        if (set)
            qputenv("LINTOR_INSTANCE_ID", value.toUtf8());
        else
            qunsetenv("LINTOR_INSTANCE_ID");
        ClientConfig config;
        QCOMPARE(config.instance_id(), instance);
        QCOMPARE(config.window_title(), title);
        // Cutting the display name off the expected title leaves the instance suffix, which other
        // windows must carry as well. For "b" that is " · b"; for an unset variable nothing is
        // left.
        QCOMPARE(config.instance_title(QStringLiteral("图片预览")),
                 QStringLiteral("图片预览") + title.mid(DISPLAY_NAME.size()));
    }

    void data_dir_from_environment() {
        EnvGuard guard({"LINTOR_DATA_DIR", "HOME"});
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        // The tilde must be expanded from HOME, which points to a fresh temporary directory here,
        // so the test does not write into the real home directory.
        qputenv("LINTOR_DATA_DIR", "~/kezu-data");
        const QString expected = QDir(home.path()).filePath("kezu-data");
        QCOMPARE(QDir::cleanPath(user_data_dir()), QDir::cleanPath(expected));
        // Nothing existed in the temporary directory before, so this shows that user_data_dir()
        // creates the directory. The next check shows that a directory given explicitly is used as
        // it is, with no application name below it.
        QVERIFY(QDir(expected).exists());
        QVERIFY(!QDir(expected + "/Lintor").exists());
    }

    void data_dir_default_appends_app_name() {
        EnvGuard guard({"LINTOR_DATA_DIR", "XDG_DATA_HOME"});
        QTemporaryDir xdg;
        qunsetenv("LINTOR_DATA_DIR");
        qputenv("XDG_DATA_HOME", xdg.path().toUtf8());
        // Unlike an explicit directory, the default base is shared with other programs, so the
        // application gets its own subdirectory.
        QCOMPARE(user_data_dir(), xdg.path() + "/Lintor");
    }

    void data_dir_that_cannot_be_made_fails() {
        EnvGuard guard({"LINTOR_DATA_DIR"});
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        // Opening for writing creates a plain file. A directory cannot be made below a file, so
        // the call further down has to fail for any user, whatever their permissions.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("LINTOR_DATA_DIR", dir.filePath("file/below").toUtf8());
        QVERIFY_THROWS_EXCEPTION(std::exception, user_data_dir());
    }

    void asset_path_is_under_the_asset_root() {
        QVERIFY(asset_path("icons/kezu_logo.png").endsWith("/assets/icons/kezu_logo.png"));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestClientConfig)
#include "tst_client_config.moc"
