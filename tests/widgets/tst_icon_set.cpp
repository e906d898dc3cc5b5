// The build ships every outline icon the client's sources ask for. The names are read from the
// sources themselves (the literal names handed to kezu_icon, add_kezu_menu and KezuToolButton, and
// the kit table in kezu_icon.cpp), so a new icon that nobody added to the build's list fails here
// instead of painting an invisible button.
#include "widgets/kezu_icon.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QtTest>

using namespace lintor;

namespace {

// The text of the first argument of the call whose "(" is at `open`, or empty when the call is
// not closed in `text`. String literals and nested parentheses are skipped over.
QString first_argument(const QString &text, qsizetype open) {
    int depth = 0;
    bool in_string = false;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (in_string) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                in_string = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            in_string = true;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth == 0)
            return text.mid(open + 1, i - open - 1);
        else if (c == QLatin1Char(',') && depth == 1)
            return text.mid(open + 1, i - open - 1);
    }
    return {};
}

struct Requested {
    QSet<QString> names;
    QStringList sites; // "file: name", for failure messages
};

Requested requested_icons() {
    static const QRegularExpression call(
        QStringLiteral(R"re(\b(?:kezu_icon|add_kezu_menu|KezuToolButton)\s*\()re"));
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z0-9][a-z0-9-]*)")re"));
    static const QRegularExpression kit_row(QStringLiteral(
        R"re(\{FluentIcon::\w+,\s*"\w+",\s*(?:"([a-z0-9-]+)"|nullptr),\s*"([a-z0-9-]+)"\})re"));
    Requested found;
    const auto add = [&found](const QString &name, const QString &file) {
        // The filled heart is drawn from the outline one.
        const QString asset = name == QLatin1String("heart-filled") ? QStringLiteral("heart") : name;
        found.names.insert(asset);
        found.sites << file + QStringLiteral(": ") + asset;
    };
    QDirIterator files(QStringLiteral(LINTOR_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QString where = QDir(QStringLiteral(LINTOR_SOURCE_DIR)).relativeFilePath(path);
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            const QString argument = first_argument(text, match.capturedEnd() - 1);
            for (auto names = literal.globalMatch(argument); names.hasNext();)
                add(names.next().captured(1), where);
        }
        for (auto it = kit_row.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            if (!match.captured(1).isEmpty())
                add(match.captured(1), where);
            add(match.captured(2), where);
        }
    }
    return found;
}

} // namespace

class TestIconSet : public QObject {
    Q_OBJECT

private slots:
    void init() { set_icon_directories({QStringLiteral(LINTOR_BUILT_ICON_DIR)}); }

    // The scan itself: names passed in every form the sources use are found.
    void the_sources_are_read() {
        const Requested requested = requested_icons();
        for (const char *name : {"wifi", "wifi-off",                         // a choice between two literals
                                 "arrow-up", "user-round",                   // the same, spread over lines
                                 "x", "scan-line",                           // inside another call
                                 "zoom-in", "chevron-down", "notebook-pen"}) // the kit table
            QVERIFY2(requested.names.contains(QString::fromLatin1(name)), name);
        QVERIFY(!requested.names.contains(QStringLiteral("heart-filled")));
        QVERIFY(requested.names.size() >= 30);
    }

    void every_icon_the_sources_ask_for_is_built() {
        const Requested requested = requested_icons();
        const QDir built(QStringLiteral(LINTOR_BUILT_ICON_DIR));
        // The build's list, not only the folder: a file left there by an earlier build proves
        // nothing about the next one.
        const QStringList listed = QStringLiteral(LINTOR_BUILT_ICON_NAMES).split(QLatin1Char(','));
        QStringList missing;
        for (const QString &name : requested.names) {
            const QByteArray svg = svg_bytes(name, tone_color(IconTone::ink));
            if (!listed.contains(name) || svg.isEmpty() || !QSvgRenderer(svg).isValid())
                missing
                    << requested.sites.filter(QRegularExpression(QStringLiteral(": %1$").arg(name))).first();
        }
        missing.sort();
        QVERIFY2(missing.isEmpty(),
                 qPrintable(
                     QStringLiteral("not in %1: %2").arg(built.path(), missing.join(QStringLiteral("; ")))));
        // The set's licence travels with it.
        QVERIFY(built.exists(QStringLiteral("LICENSE")));
    }
};

QTEST_MAIN(TestIconSet)
#include "tst_icon_set.moc"
