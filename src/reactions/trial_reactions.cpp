/*
 * Holds the table of built-in reactions and searches it for the picker without asking the server.
 * A search walks the table in order, keeps the rows whose title or aliases match, and turns each
 * into an item. The row's key goes into the item's id, the file name and the choice of folder, so
 * it has to be unique and agree with the name of the animation file.
 */
#include "reactions/trial_reactions.h"

#include "common/client_config.h"
#include "reactions/tag_occurrence.h"

namespace lintor {

namespace {

QStringList words(std::initializer_list<const char *> list) {
    QStringList result;
    for (const char *word : list)
        result << QString::fromUtf8(word);
    return result;
}

} // namespace

// Built once, on the first call, and then shared, so references to its rows stay valid between
// calls.
const QList<TrialReaction> &TRIAL_REACTIONS() {
    static const QList<TrialReaction> reactions = {
        {"1088", QStringLiteral("看这里"), words({"指", "这里", "看", "一二"})},
        {"1611", QStringLiteral("夸夸"), words({"夸", "棒", "厉害", "肯定", "布布"})},
        {"783", QStringLiteral("抱抱"), words({"抱", "爱", "想你", "贴贴"})},
        {"1598", QStringLiteral("生气"), words({"生气", "哼", "气", "布布"})},
        {"41", QStringLiteral("好开心"), words({"开心", "高兴", "快乐", "开森", "哈哈", "布布"})},
        {"266", QStringLiteral("转圈圈"), words({"跳舞", "转圈", "开心", "快乐", "一二"})},
        {"78", QStringLiteral("吃饱饱"), words({"吃饭", "干饭", "饿", "吃东西", "布布"})},
        {"135", QStringLiteral("喝奶茶"), words({"奶茶", "喝", "饮料", "一二"})},
        {"82", QStringLiteral("卖个萌"), words({"卖萌", "撒娇", "可爱", "鬼脸", "布布"})},
        {"96", QStringLiteral("亲一口"), words({"亲", "爱你", "示爱", "啾", "情侣"})},
        {"140", QStringLiteral("抱着休息"), words({"抱", "贴贴", "休息", "陪伴", "情侣"})},
        {"404", QStringLiteral("想你啦"), words({"想你", "想念", "思念", "抱枕", "布布"})},
        {"45", QStringLiteral("睡觉啦"), words({"睡", "困", "晚安", "休息", "布布"})},
        {"32", QStringLiteral("一起睡"), words({"睡", "困", "晚安", "休息", "情侣"})},
        {"267", QStringLiteral("蟹蟹老板"), words({"谢谢", "感谢", "蟹蟹", "布布"})},
        {"290", QStringLiteral("谢谢你"), words({"谢谢", "感谢", "蟹蟹", "一二"})},
        {"130", QStringLiteral("开摆啦"), words({"摸鱼", "摆烂", "开摆", "一二"})},
        {"471", QStringLiteral("认真上班"), words({"上班", "工作", "打工", "电脑", "一二"})},
        {"2026", QStringLiteral("下班啦"), words({"下班", "回家", "开心", "一二"})},
        {"601", QStringLiteral("累趴了"), words({"累", "疲惫", "无聊", "工作", "一二"})},
        {"111", QStringLiteral("有点委屈"), words({"委屈", "难过", "emo", "伤心", "一二"})},
        {"7", QStringLiteral("滑板出发"), words({"滑板", "出发", "玩", "布布"})},
        {"14", QStringLiteral("运动一下"), words({"运动", "跳绳", "锻炼", "一二"})},
        {"183", QStringLiteral("喝口水"), words({"喝水", "渴", "喝", "一二"})},
    };
    return reactions;
}

// Key "783" gives pets/screenshot_stickers/783.webp, while "41" gives
// pets/trial_reactions/41.webp.
QString trial_asset(const QString &key) {
    // These four double as the screenshot stickers and live with them.
    static const QStringList sticker_keys = {"783", "1088", "1598", "1611"};
    const QString folder = sticker_keys.contains(key) ? QStringLiteral("screenshot_stickers")
                                                      : QStringLiteral("trial_reactions");
    return asset_path(QStringLiteral("pets/%1/%2.webp").arg(folder, key));
}

Json trial_reactions(const QString &query) {
    // Only the query is lower-cased. A Latin alias in the table therefore has to be in lower case,
    // as "emo" is, for "EMO" to find it.
    const QString needle = query.trimmed().toLower();
    Json items = Json::array();
    for (const TrialReaction &reaction : TRIAL_REACTIONS()) {
        // Aliases match in both directions. "我好累" finds key 601 because its alias "累" occurs in
        // the query, and the unfinished "想" finds 783 because its alias "想你" contains it. "抱歉"
        // finds nothing, as tag_occurs_in() does not take the "抱" in that word for a hug.
        const bool keep =
            needle.isEmpty() || reaction.title.contains(needle) ||
            std::any_of(reaction.aliases.begin(), reaction.aliases.end(), [&](const QString &alias) {
                return tag_occurs_in(needle, alias) || alias.contains(needle);
            });
        if (keep)
            items.push_back(Json{{"id", ustr(TRIAL_REACTION_PREFIX + reaction.key)},
                                 {"file_path", ustr(trial_asset(reaction.key))},
                                 {"title", ustr(reaction.title)}});
    }
    return items;
}

} // namespace lintor
