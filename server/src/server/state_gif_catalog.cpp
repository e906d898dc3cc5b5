/*
 * Builds, for the skins "brown" and "white", the list of GIFs that can be chosen for each state,
 * and checks whether an id belongs to such a list. state_keys() supplies the states and their
 * order, build_choices() turns them into one built-in entry each and appends the recommendations
 * from picks(), and choices() keeps both finished lists for the life of the process. is_choice()
 * searches the same lists, so what is offered and what is accepted cannot drift apart.
 */
#include "server/state_gif_catalog.h"

#include "common/vocabulary.h"

#include <QList>

namespace lintor::server {
namespace {

// One recommended GIF for one state of one skin; a GIF that suits several states has a row for
// each.
struct Pick {
    const char *skin;
    const char *state;
    int source;
    QString label;
};

// Row order matters, as it decides the order of entries, the order of their states and which label
// is kept. The states are plain literals that nothing compares with state_keys(), so a renamed
// status code must be changed here by hand.
const QList<Pick> &picks() {
    static const QList<Pick> table = {
        {"white", "status_slacking", 130, QStringLiteral("开摆摸鱼")},
        {"white", "status_slacking", 2317, QStringLiteral("电脑前偷闲")},
        {"brown", "status_working", 2918, QStringLiteral("电脑办公")},
        {"brown", "status_working", 4234, QStringLiteral("上班打卡")},
        {"white", "status_working", 471, QStringLiteral("认真工作")},
        {"white", "status_working", 2828, QStringLiteral("电脑办公")},
        {"white", "status_busy", 181, QStringLiteral("忙着呢")},
        {"white", "status_busy", 471, QStringLiteral("忙着工作")},
        {"brown", "status_daydreaming", 2314, QStringLiteral("窗边发呆")},
        {"brown", "status_daydreaming", 869, QStringLiteral("趴桌发呆")},
        {"white", "status_daydreaming", 915, QStringLiteral("托腮发呆")},
        {"white", "status_daydreaming", 2313, QStringLiteral("窗边发呆")},
        {"brown", "status_missing", 1922, QStringLiteral("捧心想你")},
        {"brown", "status_missing", 2201, QStringLiteral("举牌想你")},
        {"white", "status_missing", 143, QStringLiteral("举牌想你")},
        {"white", "status_missing", 1852, QStringLiteral("乖乖等你")},
        {"brown", "typing", 2918, QStringLiteral("键盘打字")},
        {"white", "typing", 2828, QStringLiteral("键盘打字")},
    };
    return table;
}

Json build_choices(const QString &skin) {
    Json list = Json::array();
    for (const QString &key : StateGifCatalog::state_keys()) {
        list.push_back(Json{{"id", ustr(StateGifCatalog::builtin_id(key, skin))},
                            {"label", ustr(StateGifCatalog::state_label(key))},
                            {"skin", ustr(skin)},
                            {"source", "builtin"},
                            {"states", Json::array({ustr(key)})}});
    }
    // One recommendation per distinct source id, ordered by its first row; the label of the last
    // row wins and the states gather in row order.
    QList<int> order;
    for (const Pick &pick : picks()) {
        if (QLatin1String(pick.skin) == skin && !order.contains(pick.source))
            order.append(pick.source);
    }
    // For brown, source 2918 has rows for status_working and typing, so it becomes the single
    // entry state_pick_brown_2918 with both states and the typing row's label, "键盘打字".
    for (int source : order) {
        Json states = Json::array();
        QString label;
        for (const Pick &pick : picks()) {
            if (QLatin1String(pick.skin) != skin || pick.source != source)
                continue;
            states.push_back(pick.state);
            label = pick.label;
        }
        list.push_back(Json{{"id", ustr(QStringLiteral("state_pick_%1_%2").arg(skin).arg(source))},
                            {"label", ustr(label)},
                            {"skin", ustr(skin)},
                            {"source", "builtin"},
                            {"states", states}});
    }
    return list;
}

} // namespace

// Built once on first use; the status keys follow the order of STATUS_OPTIONS().
const QStringList &StateGifCatalog::state_keys() {
    static const QStringList keys = [] {
        QStringList list = {QStringLiteral("idle"), QStringLiteral("typing")};
        for (const StatusOption &option : STATUS_OPTIONS())
            list.append(QStringLiteral("status_") + option.code);
        return list;
    }();
    return keys;
}

QString StateGifCatalog::state_label(const QString &key) {
    if (key == QLatin1String("idle"))
        return QStringLiteral("在线默认");
    if (key == QLatin1String("typing"))
        return QStringLiteral("打字表情");
    // "status_" is 7 characters long, so "status_busy" passes "busy" on to status_label().
    if (key.startsWith(QLatin1String("status_")))
        return status_label(key.mid(7));
    return {};
}

QString StateGifCatalog::builtin_id(const QString &key, const QString &skin) {
    // The idle ids follow no common pattern, so they are written out; any skin other than "white"
    // gets the brown one.
    if (key == QLatin1String("idle"))
        return skin == QLatin1String("white") ? QStringLiteral("white_speechless_0001")
                                              : QStringLiteral("brown_speechless_0003");
    if (key == QLatin1String("typing"))
        return skin + QStringLiteral("_typing_0001");
    // Assumes a "status_" key without checking: "status_busy" with "white" gives
    // "white_status_busy". Other keys would lose their first 7 characters.
    return skin + QStringLiteral("_status_") + key.mid(7);
}

// The first call builds both lists, whichever skin it asks for. An unknown skin falls back to
// brown.
Json StateGifCatalog::choices(const QString &skin) {
    static const Json brown = build_choices(QStringLiteral("brown"));
    static const Json white = build_choices(QStringLiteral("white"));
    return skin == QLatin1String("white") ? white : brown;
}

// An id counts only for its own skin: "white_typing_0001" is a choice for "white" but not for
// "brown".
bool StateGifCatalog::is_choice(const QString &id, const QString &skin) {
    const std::string wanted = ustr(id);
    for (const Json &choice : choices(skin)) {
        if (choice["id"] == wanted)
            return true;
    }
    return false;
}

} // namespace lintor::server
