/*
 * Turns the list of themes into a folder of small animated stickers and a JSON catalogue. write()
 * first expands the themes into a flat list of jobs, one for each skin, palette and motion; worker
 * threads then draw, encode, hash and save them. Only after the threads are joined, and only if
 * none failed, does one thread walk the jobs in their original order to build the catalogue, so
 * its order does not depend on which worker finished first. A job's position also feeds its
 * popularity score, so inserting a theme changes the scores of later jobs.
 */
#include "artgen/library_writer.h"

#include "artgen/library_scenes.h"
#include "artgen/props.h"
#include "artgen/scene_kit.h"
#include "artgen/webp_writer.h"
#include "common/json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace lintor::artgen {

namespace {

// Small and short on purpose: the picker shows 44-52 px tiles and a 180 px preview, and the whole
// library is drawn on every fresh build.
constexpr int SIZE = 128;
// Six frames at 8 fps make a loop of 0.75 seconds.
constexpr int FRAMES = 6;
constexpr int FPS = 8;
// Used both for the path on disk and for the "file" entries of the catalogue, so the two agree.
const QString ASSET_FOLDER = QStringLiteral("webp/dedup_v1_webp");

struct Release {
    const char *id;
    const char *title;
    const char *date;
    QStringList themes; // theme keys; their variants of RELEASE_PALETTE belong to the release
};

// The last palette of a few themes is what each release brought; the newest release is last.
constexpr int RELEASE_PALETTE = PALETTES - 1;
const std::vector<Release> &releases() {
    static const std::vector<Release> list = {
        {"rel-2026-11-28",
         "晚安抱抱上新",
         "2026-11-28",
         {QStringLiteral("goodnight"), QStringLiteral("hug"), QStringLiteral("missyou"),
          QStringLiteral("pair_hug"), QStringLiteral("pair_night")}},
        {"rel-2026-12-19",
         "冬日小甜心",
         "2026-12-19",
         {QStringLiteral("loveyou"), QStringLiteral("kiss"), QStringLiteral("shy"), QStringLiteral("headpat"),
          QStringLiteral("pair_love"), QStringLiteral("pair_kiss")}},
    };
    return list;
}

// write() fills in the first four fields before the threads start; the one worker that takes the
// job sets bytes and digest, which the catalogue reads after the join.
struct Job {
    int theme = 0;
    Variant variant;
    QString id;
    QString skin; // "brown", "white" or "pair"
    QByteArray bytes;
    QString digest;
};

QString skin_letter(const QString &skin) {
    return skin.left(1);
}

// Draws the phases 0, 1/6 and so on up to 5/6. Phase 1 is left out because it is the start of the
// next loop.
QByteArray render(const LibraryTheme &theme, const Variant &variant) {
    QList<QImage> frames;
    for (int i = 0; i < FRAMES; ++i) {
        QImage frame(SIZE, SIZE, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scenes draw on a canvas of 380 by 380 units: the point (190, 190) lands on pixel (64,
        // 64).
        painter.scale(SIZE / 380.0, SIZE / 380.0);
        theme.draw(painter, double(i) / FRAMES, variant);
        // Ends before the append, because Qt makes a full copy of an image that is still being
        // painted on.
        painter.end();
        frames.append(frame);
    }
    return WebpWriter(60, 1).encode_animation(frames, FPS);
}

// Starts from an explicit array so that an empty list becomes [] and not null.
Json string_list(const QStringList &list) {
    Json out = Json::array();
    for (const QString &text : list)
        out.push_back(ustr(text));
    return out;
}

Json characters_of(const QString &skin) {
    if (skin == QLatin1String("brown"))
        return Json::array({"布布"});
    if (skin == QLatin1String("white"))
        return Json::array({"一二"});
    return Json::array({"布布", "一二"});
}

// Empty unless the variant has the last palette, number 3, and a release names its theme. The
// first release that names it wins.
QString release_of(const LibraryTheme &theme, const Variant &variant) {
    if (variant.palette != RELEASE_PALETTE)
        return {};
    for (const Release &release : releases()) {
        if (release.themes.contains(theme.key))
            return QString::fromLatin1(release.id);
    }
    return {};
}

// QSaveFile writes to a temporary file and renames it on commit(), so a short or failed write
// leaves an existing file at this path untouched.
bool save(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace

bool LibraryWriter::write(const QString &folder, int threads) const {
    const QList<LibraryTheme> &themes = library_themes();
    std::vector<Job> jobs;
    for (int t = 0; t < themes.size(); ++t) {
        const LibraryTheme &theme = themes[t];
        // A single-character theme yields 2 x 4 x 3 = 24 jobs, a pair theme 1 x 4 x 3 = 12. For a
        // pair, palettes 0 and 2 put brown in front, 1 and 3 white.
        const QStringList skins = theme.pair ? QStringList{QStringLiteral("pair")}
                                             : QStringList{QStringLiteral("brown"), QStringLiteral("white")};
        for (const QString &skin : skins) {
            for (int palette = 0; palette < PALETTES; ++palette) {
                for (int motion = 0; motion < MOTIONS; ++motion) {
                    Job job;
                    job.theme = t;
                    job.skin = skin;
                    job.variant.pair = theme.pair;
                    job.variant.palette = palette;
                    job.variant.motion = motion;
                    // A pair sticker puts each character in front in turn.
                    job.variant.skin = skin == QLatin1String("white") || (theme.pair && palette % 2 == 1)
                                           ? Skin::White
                                           : Skin::Brown;
                    // Theme hug in white with palette 2 and motion 1 becomes rx_hug_w21. The two
                    // numbers have no separator, so ids stay distinct only while palettes or
                    // motions keep to one digit.
                    job.id = QStringLiteral("rx_%1_%2%3%4")
                                 .arg(theme.key, skin_letter(skin))
                                 .arg(palette)
                                 .arg(motion);
                    jobs.push_back(std::move(job));
                }
            }
        }
    }

    const QString assets = QDir(folder).filePath(ASSET_FOLDER);
    if (!QDir().mkpath(assets)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(assets));
        return false;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    auto worker = [&] {
        // next hands out each index once, so a job is touched by one worker only; jobs must not
        // grow while the threads hold references into it.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            Job &job = jobs[i];
            // An exception that left the thread function would end the whole process; here it
            // marks the run as failed and the worker takes the next job.
            try {
                job.bytes = render(themes[job.theme], job.variant);
            } catch (const std::exception &error) {
                std::lock_guard guard(lock);
                std::fprintf(stderr, "%s: %s\n", qPrintable(job.id), error.what());
                failed = true;
                continue;
            }
            job.digest =
                QString::fromLatin1(QCryptographicHash::hash(job.bytes, QCryptographicHash::Sha256).toHex());
            const QString path = assets + QLatin1Char('/') + job.digest + QStringLiteral(".webp");
            // The name is the hash of the content, so a file already there is kept. Two workers
            // with identical bytes may both save it, which gives the same file.
            if (!QFile::exists(path) && !save(path, job.bytes)) {
                std::lock_guard guard(lock);
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < std::max(1, threads); ++i)
        pool.emplace_back(worker);
    for (std::thread &thread : pool)
        thread.join();
    // Stops before the catalogue, which would otherwise name pictures that may not exist.
    if (failed)
        return false;

    Json reactions = Json::array();
    Json state_items = Json::array();
    // QMap iterates by key, which gives the states a fixed order.
    QMap<QString, QStringList> state_ids; // "brown_idle" -> ids
    // Must stay a reference: the index for the popularity below is worked out from the job's
    // address inside the vector.
    for (const Job &job : jobs) {
        const LibraryTheme &theme = themes[job.theme];
        const QString file = ASSET_FOLDER + QLatin1Char('/') + job.digest + QStringLiteral(".webp");
        // 2500 ms for motions 0 and 1, 3000 ms for motion 2.
        const int duration = 2500 + 500 * (job.variant.motion == 2);
        // Fixed pseudo-random popularity, so that the default order is not just the file order.
        const int hot = int(props::noise(97u, int(&job - jobs.data())) * 100);
        Json item = {{"id", ustr(job.id)},
                     {"title", ustr(theme.title + QStringLiteral("·") + palette_name(job.variant.palette))},
                     {"theme", ustr(theme.key)},
                     {"skin", ustr(job.skin)},
                     {"characters", characters_of(job.skin)},
                     {"tags", string_list(theme.tags)},
                     {"synonyms", string_list(theme.synonyms)},
                     {"file", ustr(file)},
                     {"sha256", ustr(job.digest)},
                     {"bytes", job.bytes.size()},
                     {"duration_ms", duration},
                     {"match_weight", job.variant.motion == 0 ? 1.5 : 1.0},
                     {"hot_score", hot}};
        const QString release = release_of(theme, job.variant);
        if (!release.isEmpty())
            item["release_id"] = ustr(release);
        reactions.push_back(item);

        // Two calm variants of a theme double as the pet's state animations; their files are the
        // same bytes as the reactions', stored once.
        if (!theme.states.isEmpty() && job.skin != QLatin1String("pair") && job.variant.motion == 1 &&
            job.variant.palette < 2) {
            const QString id =
                QStringLiteral("st_%1_%2_%3").arg(job.skin, theme.key).arg(job.variant.palette);
            state_items.push_back(
                {{"id", ustr(id)},
                 {"title", ustr(theme.title)},
                 {"skin", ustr(job.skin)},
                 {"tags", string_list(theme.tags)},
                 {"synonyms", string_list(theme.synonyms)},
                 {"file", ustr(file)},
                 {"sha256", ustr(job.digest)},
                 {"duration_ms", 3000},
                 {"match_weight", 1.0},
                 {"hot_score", job.variant.palette == 0 ? 2 : 1},
                 {"sub_category", theme.states.contains(QStringLiteral("idle")) ? "idle" : "state"}});
            // The item is stored once but listed under each state of its theme.
            for (const QString &state : theme.states)
                state_ids[job.skin + QLatin1Char('_') + state].append(id);
        }
    }
    Json states = Json::array();
    for (auto it = state_ids.cbegin(); it != state_ids.cend(); ++it)
        states.push_back({{"state", ustr(it.key())}, {"ids", string_list(it.value())}});
    Json release_list = Json::array();
    for (const Release &release : releases())
        release_list.push_back({{"id", release.id}, {"title", release.title}, {"date", release.date}});

    Json library = {{"format", 1},
                    {"releases", release_list},
                    {"reactions", reactions},
                    {"state_items", state_items},
                    {"states", states}};
    const QByteArray text = QByteArray::fromStdString(dump_json(library));
    if (!save(QDir(folder).filePath(QStringLiteral("library.json")), text)) {
        std::fprintf(stderr, "cannot write the library catalogue\n");
        return false;
    }
    std::printf("%zu reactions, %zu state animations in %s\n", size_t(reactions.size()),
                size_t(state_items.size()), qPrintable(folder));
    return true;
}

} // namespace lintor::artgen
