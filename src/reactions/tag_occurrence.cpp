#include "reactions/tag_occurrence.h"

#include <QStringList>

namespace lintor {
namespace {

// Common words in which a character that is a feeling, an act or a greeting on its own loses
// that meaning. Only characters that serve as one-character tags or aliases need entries; a
// word missing here costs a loose match, never a missed one.
const QStringList &other_meaning_words() {
    static const QStringList words = {
        // 累 tired
        "累计",
        "累积",
        "积累",
        "累加",
        "累进",
        "累次",
        "累犯",
        "连累",
        "拖累",
        "牵累",
        "日积月累",
        // 抱 hug
        "抱歉",
        "抱怨",
        "抱负",
        "抱不平",
        // 困 sleepy
        "困难",
        "困境",
        "困扰",
        "困惑",
        "贫困",
        "被困",
        // 气 angry
        "天气",
        "空气",
        "客气",
        "气温",
        "力气",
        "运气",
        "气质",
        "气候",
        "气氛",
        "名气",
        "煤气",
        "暖气",
        "福气",
        "勇气",
        "语气",
        "口气",
        "争气",
        "小气",
        "淘气",
        "帅气",
        "香气",
        "气球",
        // 烦 annoyed
        "麻烦",
        "烦请",
        "不厌其烦",
        // 哼 humph
        "哼唱",
        "哼歌",
        // 饿 hungry
        "饿了么",
        // 哭 crying
        "哭笑不得",
        // 耶 yay
        "耶稣",
        "耶诞",
        "耶鲁",
        // 滚 get lost
        "滚动",
        "滚筒",
        "滚烫",
        "翻滚",
        "滚雪球",
        "滚轮",
        "摇滚",
        // 萌 cute
        "萌芽",
        "萌发",
        "萌生",
        // 乖 good
        "乖张",
        "乖戾",
        "乖离",
        // 冲 go for it
        "冲突",
        "冲洗",
        "冲泡",
        "冲动",
        "冲击",
        "冲浪",
        "冲账",
        "冲销",
        "缓冲",
        "冲刷",
        // 闲 idle
        "闲置",
        // 亲 kiss
        "亲戚",
        "父亲",
        "母亲",
        "亲自",
        "相亲",
        "亲属",
        "亲身",
        "亲眼",
        "乡亲",
        "双亲",
        // 爱 love
        "爱好",
        // 渴 thirsty
        "渴望",
        // 夸 praise
        "夸张",
        // 棒 great
        "棒球",
        "棒棒糖",
        "接力棒",
        // 指 point
        "指标",
        "指导",
        "指南",
        "指数",
        "指定",
        "指令",
        "指示",
        "手指",
        "指甲",
        "戒指",
        // 看 look
        "看病",
        "看法",
        "看来",
        "看起来",
        // 玩 play
        "玩具",
        // 睡 sleep
        "睡衣",
        // 喝 drink
        "喝彩",
    };
    return words;
}

// True when the character at `at` is part of one of the listed words.
bool inside_other_word(const QString &query, qsizetype at) {
    const QChar c = query[at];
    for (const QString &word : other_meaning_words()) {
        for (qsizetype j = word.indexOf(c); j >= 0; j = word.indexOf(c, j + 1)) {
            const qsizetype start = at - j;
            if (start >= 0 && start + word.size() <= query.size() &&
                QStringView(query).mid(start, word.size()) == word)
                return true;
        }
    }
    return false;
}

} // namespace

bool tag_occurs_in(const QString &normalized_query, const QString &tag) {
    if (tag.isEmpty())
        return false;
    if (tag.size() > 1)
        return normalized_query.contains(tag);
    const QChar c = tag.front();
    for (qsizetype at = normalized_query.indexOf(c); at >= 0; at = normalized_query.indexOf(c, at + 1)) {
        if (!inside_other_word(normalized_query, at))
            return true;
    }
    return false;
}

} // namespace lintor
