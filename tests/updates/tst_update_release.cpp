/*
 * Feeds JSON manifests to UpdateRelease::from_payload and checks either the error text or the
 * members of the resulting release, without touching the network. manifest_with() starts from a
 * manifest that is accepted and changes one member, so a row's outcome can be put down to that
 * member; failure_of() turns the outcome into a text, empty for acceptance. The two large tables
 * belong together: one lists the values that are refused, the other the values that are tolerated
 * and what they are read as. The remaining tests cover address resolution, release notes and the
 * decision whether an update is mandatory.
 */
#include "updates/update_error.h"
#include "updates/update_release.h"

#include <QtTest>

using namespace lintor;

namespace {

// Serves as the base for relative download addresses, and its scheme, host and port are what a
// download address is measured against.
const QUrl MANIFEST(QStringLiteral("https://kezu.example/downloads/latest-linux.json"));
const QString TRUSTED = QStringLiteral("cos.example");
const QByteArray DIGEST = QByteArray(64, 'a');
// A marker that is not JSON text, so it cannot be confused with a value a row might want to set.
const QByteArray ABSENT = "<absent>";

// A manifest that passes, with `member` replaced by the JSON text `value` (or removed).
Json manifest_with(const QByteArray &member, const QByteArray &value) {
    Json payload = {{"version", "1.2.0"},
                    {"download_url", "files/lintor_1.2.0_amd64.deb"},
                    {"sha256", DIGEST.toStdString()},
                    {"size", 1234}};
    // Rows that need no change pass an empty member name and get the accepted manifest as it is.
    if (member.isEmpty())
        return payload;
    // Compared before parsing, because the marker itself would not parse. Removing a member and
    // setting it to null are different cases: a missing size is accepted, a null size is not.
    if (value == ABSENT)
        payload.erase(member.toStdString());
    else
        payload[member.toStdString()] = Json::parse(value.toStdString());
    return payload;
}

// Returns the error text, or an empty string when the manifest is accepted. Just UpdateError is
// caught; another exception type escapes and fails the test, which is how a parsing accident would
// show.
QString failure_of(const Json &payload, const QUrl &manifest = MANIFEST) {
    try {
        UpdateRelease::from_payload(payload, manifest, TRUSTED);
        return {};
    } catch (const UpdateError &error) {
        return error.message();
    }
}

} // namespace

// The manifest comes from the network: whatever it holds, reading it ends in a release that can
// be trusted as far as its addresses go, or in one of the user-facing texts, never in a crash.
class TestUpdateRelease : public QObject {
    Q_OBJECT

private slots:
    // Values are given as JSON text, so a quoted "1.2" and a bare 1.2 are distinct; the expected
    // text is compared in full.
    void rejected_manifests_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("failure");

        const QString bad_digest = QStringLiteral("更新包校验值无效");
        const QString bad_size = QStringLiteral("更新包大小无效");
        const QString invalid = QStringLiteral("更新地址无效");

        // With no version to quote, the text ends at the colon. The null in the next row is
        // treated the same way and does not appear as the word "null".
        QTest::newRow("version missing")
            << QByteArray("version") << ABSENT << QStringLiteral("无效的版本号：");
        QTest::newRow("version null")
            << QByteArray("version") << QByteArray("null") << QStringLiteral("无效的版本号：");
        QTest::newRow("version with v")
            << QByteArray("version") << QByteArray("\"v1.2.0\"") << QStringLiteral("无效的版本号：v1.2.0");
        // A value that is not a string is still quoted in the message, in its JSON form, as the
        // array in the next row shows too.
        QTest::newRow("version a number")
            << QByteArray("version") << QByteArray("1.2") << QStringLiteral("无效的版本号：1.2");
        QTest::newRow("version an array") << QByteArray("version") << QByteArray("[\"1.2.0\"]")
                                          << QStringLiteral("无效的版本号：[\"1.2.0\"]");
        QTest::newRow("download address missing") << QByteArray("download_url") << ABSENT << invalid;
        // Blanks are trimmed first, so this counts as empty; otherwise it might resolve to the
        // manifest's own address.
        QTest::newRow("download address empty")
            << QByteArray("download_url") << QByteArray("\"  \"") << invalid;
        QTest::newRow("download address an object")
            << QByteArray("download_url") << QByteArray("{\"url\": \"a.deb\"}") << invalid;
        QTest::newRow("download address on another host")
            << QByteArray("download_url") << QByteArray("\"https://evil.example/a.deb\"")
            << QStringLiteral("更新地址必须与官网来源一致");
        // The host matches, but 8443 is not the 443 that https implies for the manifest, and the
        // port is part of the origin.
        QTest::newRow("download address on another port")
            << QByteArray("download_url") << QByteArray("\"https://kezu.example:8443/a.deb\"")
            << QStringLiteral("更新地址必须与官网来源一致");
        // Differs from the manifest in scheme and therefore in origin as well; the text about
        // HTTPS takes precedence over the one about the origin.
        QTest::newRow("download address over plain http")
            << QByteArray("download_url") << QByteArray("\"http://kezu.example/a.deb\"")
            << QStringLiteral("更新必须通过 HTTPS 下载");
        QTest::newRow("download address whose port does not parse")
            << QByteArray("download_url") << QByteArray("\"https://kezu.example:12ab/a.deb\"") << invalid;
        // Host and port match the manifest's; it is the user name in front of the host that makes
        // the address invalid.
        QTest::newRow("download address with a user")
            << QByteArray("download_url") << QByteArray("\"https://me@kezu.example/a.deb\"") << invalid;
        // The host is the right one but the path lies outside /downloads/. The next row has it the
        // other way round, so that neither condition can stand in for the other.
        QTest::newRow("mirror outside the trusted folder")
            << QByteArray("cos_download_url") << QByteArray("\"https://cos.example/other/a.deb\"")
            << QStringLiteral("COS 更新地址不在受信任的安装包目录");
        QTest::newRow("mirror on an untrusted host")
            << QByteArray("cos_download_url") << QByteArray("\"https://evil.example/downloads/a.deb\"")
            << QStringLiteral("COS 更新地址不在受信任的安装包目录");
        QTest::newRow("mirror port does not parse")
            << QByteArray("cos_download_url") << QByteArray("\"https://cos.example:44x/downloads/a.deb\"")
            << QStringLiteral("COS 更新地址端口无效");
        // Unlike the row above this port is a number, but it lies beyond 65535, the highest port
        // there is.
        QTest::newRow("mirror port out of range")
            << QByteArray("cos_download_url") << QByteArray("\"https://cos.example:99999/downloads/a.deb\"")
            << QStringLiteral("COS 更新地址端口无效");
        // A number is an error, whereas null or a blank string means that there is no mirror, as
        // accepted_members_data() lists.
        QTest::newRow("mirror a number") << QByteArray("cos_download_url") << QByteArray("7") << invalid;
        QTest::newRow("digest missing") << QByteArray("sha256") << ABSENT << bad_digest;
        QTest::newRow("digest short") << QByteArray("sha256") << QByteArray("\"abc\"") << bad_digest;
        // 63 letters and a "g" make the proper length of 64, so the length check passes and the
        // check of the characters has to refuse it.
        QTest::newRow("digest not hexadecimal")
            << QByteArray("sha256") << QByteArray("\"" + QByteArray(63, 'a') + "g\"") << bad_digest;
        QTest::newRow("digest a number") << QByteArray("sha256") << QByteArray("12") << bad_digest;
        QTest::newRow("size text") << QByteArray("size") << QByteArray("\"abc\"") << bad_size;
        // A fraction is refused, while a whole number written as 2048.0 is accepted in the other
        // table.
        QTest::newRow("size fraction") << QByteArray("size") << QByteArray("1.5") << bad_size;
        // Null is refused although a missing size is read as 0: the member is present and holds no
        // number.
        QTest::newRow("size null") << QByteArray("size") << QByteArray("null") << bad_size;
        // Must not be converted to the number 1, as a loose conversion from boolean would do.
        QTest::newRow("size true") << QByteArray("size") << QByteArray("true") << bad_size;
        QTest::newRow("size array") << QByteArray("size") << QByteArray("[1234]") << bad_size;
        QTest::newRow("size object") << QByteArray("size") << QByteArray("{\"bytes\": 1}") << bad_size;
        QTest::newRow("minimum version not a version")
            << QByteArray("minimum_supported_version") << QByteArray("\"bad\"")
            << QStringLiteral("无效的版本号：bad");
        // True is read as a version and fails, whereas false counts as having no minimum.
        QTest::newRow("minimum version true") << QByteArray("minimum_supported_version") << QByteArray("true")
                                              << QStringLiteral("无效的版本号：true");
        QTest::newRow("minimum version nested")
            << QByteArray("minimum_supported_version") << QByteArray("[[[\"1.0.0\"]]]")
            << QStringLiteral("无效的版本号：[[[\"1.0.0\"]]]");
    }
    void rejected_manifests() {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, value);
        QFETCH(QString, failure);
        QCOMPARE(failure_of(manifest_with(member, value)), failure);
    }

    // Looking up a member in null, an array, a string or a number has to behave like a missing
    // member instead of throwing. The version is the first member to be missed, hence its text
    // with nothing after the colon.
    void a_manifest_that_is_no_object_lacks_every_member() {
        for (const char *text : {"null", "[1, 2]", "\"1.2.0\"", "12"})
            QCOMPARE(failure_of(Json::parse(text)), QStringLiteral("无效的版本号："));
    }

    void the_manifest_address_itself_must_be_safe() {
        // The manifest itself is acceptable in both checks, so its own address alone decides the
        // result.
        QCOMPARE(failure_of(manifest_with({}, {}), QUrl(QStringLiteral("http://kezu.example/latest.json"))),
                 QStringLiteral("更新必须通过 HTTPS 下载"));
        // A development server on this machine may speak plain http.
        QCOMPARE(
            failure_of(manifest_with({}, {}), QUrl(QStringLiteral("http://127.0.0.1:14173/latest.json"))),
            QString());
    }

    void the_download_address_resolves_against_the_manifest() {
        // The relative address replaces the last part of the manifest's path:
        // /downloads/latest-linux.json with files/... becomes /downloads/files/....
        const UpdateRelease release = UpdateRelease::from_payload(manifest_with({}, {}), MANIFEST, TRUSTED);
        QCOMPARE(release.download_url(),
                 QUrl(QStringLiteral("https://kezu.example/downloads/files/lintor_1.2.0_amd64.deb")));
        // A leading slash starts again at the root of the host, so /downloads/ drops out; the
        // blanks around the address are trimmed.
        const UpdateRelease rooted = UpdateRelease::from_payload(
            manifest_with("download_url", "\" /files/a.deb \""), MANIFEST, TRUSTED);
        QCOMPARE(rooted.download_url(), QUrl(QStringLiteral("https://kezu.example/files/a.deb")));
        QCOMPARE(release.version(), QStringLiteral("1.2.0"));
        QCOMPARE(release.sha256(), QString::fromLatin1(DIGEST));
        QCOMPARE(release.size(), 1234);
        QVERIFY(!release.mirror_url());
    }

    // A row changes one member and states the complete result, so the columns it does not concern
    // keep the defaults: size 1234, no notes, no minimum, not mandatory.
    void accepted_members_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("notes");
        QTest::addColumn<QString>("minimum"); // "-": none
        QTest::addColumn<bool>("mandatory");

        const qint64 base = 1234;
        QTest::newRow("plain") << QByteArray() << QByteArray() << base << 0 << "-" << false;
        // Reading accepts 0 here; refusing such a size is left to the download.
        QTest::newRow("size missing means 0")
            << QByteArray("size") << ABSENT << qint64(0) << 0 << "-" << false;
        QTest::newRow("size as decimal text")
            << QByteArray("size") << QByteArray("\" 77 \"") << qint64(77) << 0 << "-" << false;
        QTest::newRow("negative size is the download's to refuse")
            << QByteArray("size") << QByteArray("-1") << qint64(-1) << 0 << "-" << false;
        QTest::newRow("whole float size")
            << QByteArray("size") << QByteArray("2048.0") << qint64(2048) << 0 << "-" << false;
        // 30 digits are far beyond the qint64 maximum of 9223372036854775807. The result stays at
        // that maximum instead of wrapping round to a small or negative size that could look
        // plausible.
        QTest::newRow("huge size saturates")
            << QByteArray("size") << QByteArray("123456789012345678901234567890")
            << std::numeric_limits<qint64>::max() << 0 << "-" << false;
        // 20 digits as text take another path than a JSON number and must saturate in the same
        // way.
        QTest::newRow("huge size text saturates")
            << QByteArray("size") << QByteArray("\"99999999999999999999\"")
            << std::numeric_limits<qint64>::max() << 0 << "-" << false;
        // A lone string is not taken as a list of one note; like the object and the null below, it
        // yields no notes and no error.
        QTest::newRow("notes a string")
            << QByteArray("release_notes") << QByteArray("\"better\"") << base << 0 << "-" << false;
        QTest::newRow("notes an object")
            << QByteArray("release_notes") << QByteArray("{\"a\": \"b\"}") << base << 0 << "-" << false;
        QTest::newRow("notes null") << QByteArray("release_notes") << QByteArray("null") << base << 0 << "-"
                                    << false;
        QTest::newRow("three notes") << QByteArray("release_notes") << QByteArray("[\"a\", \"b\", \"c\"]")
                                     << base << 3 << "-" << false;
        // Numbers count as notes as well; of the 15 entries the list is cut to 12.
        QTest::newRow("fifteen notes keep twelve")
            << QByteArray("release_notes") << QByteArray("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]") << base
            << 12 << "-" << false;
        // False, 0, blank text and null in this group mean that no minimum is set, so they must
        // not reach the version check, which would refuse them.
        QTest::newRow("minimum false")
            << QByteArray("minimum_supported_version") << QByteArray("false") << base << 0 << "-" << false;
        QTest::newRow("minimum 0") << QByteArray("minimum_supported_version") << QByteArray("0") << base << 0
                                   << "-" << false;
        QTest::newRow("minimum empty")
            << QByteArray("minimum_supported_version") << QByteArray("\"\"") << base << 0 << "-" << false;
        QTest::newRow("minimum blank")
            << QByteArray("minimum_supported_version") << QByteArray("\"  \"") << base << 0 << "-" << false;
        QTest::newRow("minimum null")
            << QByteArray("minimum_supported_version") << QByteArray("null") << base << 0 << "-" << false;
        QTest::newRow("minimum given") << QByteArray("minimum_supported_version") << QByteArray("\" 1.0.0 \"")
                                       << base << 0 << "1.0.0" << false;
        QTest::newRow("mandatory true")
            << QByteArray("mandatory") << QByteArray("true") << base << 0 << "-" << true;
        QTest::newRow("mandatory 1") << QByteArray("mandatory") << QByteArray("1") << base << 0 << "-"
                                     << true;
        // The flag goes by whether the value is empty, not by its meaning: the non-empty text "no"
        // counts as true, while 0, "", [] and null count as false.
        QTest::newRow("mandatory text")
            << QByteArray("mandatory") << QByteArray("\"no\"") << base << 0 << "-" << true;
        QTest::newRow("mandatory 0") << QByteArray("mandatory") << QByteArray("0") << base << 0 << "-"
                                     << false;
        QTest::newRow("mandatory empty text")
            << QByteArray("mandatory") << QByteArray("\"\"") << base << 0 << "-" << false;
        QTest::newRow("mandatory empty array")
            << QByteArray("mandatory") << QByteArray("[]") << base << 0 << "-" << false;
        QTest::newRow("mandatory null")
            << QByteArray("mandatory") << QByteArray("null") << base << 0 << "-" << false;
        QTest::newRow("mirror empty is none")
            << QByteArray("cos_download_url") << QByteArray("\" \"") << base << 0 << "-" << false;
        QTest::newRow("mirror null is none")
            << QByteArray("cos_download_url") << QByteArray("null") << base << 0 << "-" << false;
    }
    void accepted_members() {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, value);
        QFETCH(qint64, size);
        QFETCH(int, notes);
        QFETCH(QString, minimum);
        QFETCH(bool, mandatory);
        const UpdateRelease release =
            UpdateRelease::from_payload(manifest_with(member, value), MANIFEST, TRUSTED);
        QCOMPARE(release.size(), size);
        QCOMPARE(release.release_notes().size(), notes);
        // The dash replaces a missing minimum so that one comparison covers both cases; it cannot
        // equal a version.
        QCOMPARE(release.minimum_supported_version().value_or(QStringLiteral("-")), minimum);
        QCOMPARE(release.mandatory(), mandatory);
        // Holds for the whole table: the accepted manifest names no mirror, and the two rows that
        // set one give it a blank or null value.
        QVERIFY(!release.mirror_url());
    }

    void notes_keep_their_order_and_stay_short() {
        const UpdateRelease release = UpdateRelease::from_payload(
            manifest_with("release_notes", "[\"first\", 2, null, {\"x\": 1}, \"" + QByteArray(5000, 'n') +
                                               "\", \"a\\u001b[2Jb\"]"),
            MANIFEST, TRUSTED);
        const QStringList notes = release.release_notes();
        // Null and the object keep their places in the list, so the long text is found at index 4
        // and the one with the ESC at index 5.
        QCOMPARE(notes.size(), 6);
        QCOMPARE(notes[0], QStringLiteral("first"));
        QCOMPARE(notes[1], QStringLiteral("2"));
        // The 5000 characters must be cut down to fewer than 400.
        QVERIFY(notes[4].size() < 400);
        // Dropping the ESC alone is enough to make the sequence harmless to a terminal; "[2J"
        // stays behind as ordinary text.
        QCOMPARE(notes[5], QStringLiteral("a[2Jb"));
    }

    void a_trusted_mirror_is_kept() {
        const UpdateRelease release = UpdateRelease::from_payload(
            manifest_with("cos_download_url", "\" https://cos.example/downloads/lintor_1.2.0_amd64.deb \""),
            MANIFEST, TRUSTED);
        // The address is kept without the surrounding blanks. An absent mirror would compare as an
        // empty QUrl and fail.
        QCOMPARE(release.mirror_url().value_or(QUrl()),
                 QUrl(QStringLiteral("https://cos.example/downloads/lintor_1.2.0_amd64.deb")));
        QCOMPARE(release.trusted_object_host(), TRUSTED);
    }

    // An update is required by the flag or by a minimum above the current version: 0.9.7 is below
    // 1.0.0, but neither below 0.9.7 nor below 0.9.0.
    void is_mandatory_for_data() {
        QTest::addColumn<QByteArray>("mandatory");
        QTest::addColumn<QByteArray>("minimum");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("required");

        QTest::newRow("neither") << QByteArray("false") << QByteArray("null") << "0.9.7" << false;
        QTest::newRow("flag") << QByteArray("true") << QByteArray("null") << "0.9.7" << true;
        QTest::newRow("below the minimum")
            << QByteArray("false") << QByteArray("\"1.0.0\"") << "0.9.7" << true;
        QTest::newRow("at the minimum") << QByteArray("false") << QByteArray("\"0.9.7\"") << "0.9.7" << false;
        QTest::newRow("above the minimum")
            << QByteArray("false") << QByteArray("\"0.9.0\"") << "0.9.7" << false;
        // "dev" cannot be compared with the minimum, and the doubt is settled in favour of
        // requiring the update.
        QTest::newRow("current no version")
            << QByteArray("false") << QByteArray("\"0.9.0\"") << "dev" << true;
    }
    void is_mandatory_for() {
        QFETCH(QByteArray, mandatory);
        QFETCH(QByteArray, minimum);
        QFETCH(QString, current);
        QFETCH(bool, required);
        // manifest_with() changes a single member, so the minimum is set on the result; the text
        // "null" parses to a JSON null, which stands for no minimum.
        Json payload = manifest_with("mandatory", mandatory);
        payload["minimum_supported_version"] = Json::parse(minimum.toStdString());
        QCOMPARE(UpdateRelease::from_payload(payload, MANIFEST, TRUSTED).is_mandatory_for(current), required);
    }
};

// Needs no display, as it creates a QCoreApplication; the .moc include below belongs to the
// Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(TestUpdateRelease)
#include "tst_update_release.moc"
