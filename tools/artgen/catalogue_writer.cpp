/*
 * Turns the tables of animations, tags and synonyms below into the JSON index that the meme
 * matcher reads, and writes it together with a small client configuration.
 * CatalogueWriter::write() first checks the tables against the asset root and against each other,
 * then build_index() joins them and save() stores the result. Animations are referred to by their
 * id strings throughout, so an id has to be spelled alike in the item table, the themes, the state
 * list and the fallbacks. The pictures must already lie below the root, or nothing is written.
 */
#include "artgen/catalogue_writer.h"

#include "common/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <vector>

namespace lintor::artgen {

namespace {

// The table fills this by position, so a new or moved field means changing every row. The pointers
// refer to string literals, which live as long as the program. file_path is relative to the asset
// root, and skin is "brown", "white" or "pair" for a sticker showing both.
struct Item {
    const char *id;
    const char *file_path;
    const char *skin;
    const char *sub_category;
    const char *title;
    double match_weight;
    int hot_score;
    int duration_ms;
};

// The packaged catalogue. States first: the matcher's last-resort fallbacks walk the map in
// file order. Weights favour the stickers over the state loops when text is matched.
const std::vector<Item> &items() {
    // Built on the first call and shared by later ones, so the returned reference stays valid. Ids
    // have to be unique, because build_index() uses them as keys and a second row with the same id
    // would replace the first. A new row also needs its picture on disk before write() succeeds.
    static const std::vector<Item> all = {
        {"brown_speechless_0003", "pets/brown/idle.webp", "brown", "idle", "在线默认", 1, 0, 2500},
        {"brown_typing_0001", "pets/brown/typing.webp", "brown", "state", "打字表情", 1, 0, 2500},
        {"brown_status_slacking", "pets/brown/status_slacking.webp", "brown", "state", "摸鱼中", 1, 2, 3000},
        {"brown_status_working", "pets/brown/status_working.webp", "brown", "state", "上班中", 1, 2, 3000},
        {"brown_status_bored", "pets/brown/status_bored.webp", "brown", "state", "无聊中", 1, 1, 3000},
        {"brown_status_daydreaming", "pets/brown/status_daydreaming.webp", "brown", "state", "发呆中", 1, 1,
         3000},
        {"brown_status_busy", "pets/brown/status_busy.webp", "brown", "state", "忙碌中", 1, 2, 3000},
        {"brown_status_missing", "pets/brown/status_missing.webp", "brown", "state", "想你啦", 1.5, 4, 3000},
        {"brown_happy_0001", "pets/brown/happy.webp", "brown", "state", "开心", 1.5, 3, 2500},
        {"brown_eat_0001", "pets/brown/eat.webp", "brown", "state", "吃东西", 1.5, 2, 3000},
        {"brown_sleep_0001", "pets/brown/sleep.webp", "brown", "state", "睡觉", 1.5, 2, 3000},
        {"brown_wave_0001", "pets/brown/wave.webp", "brown", "reaction", "打招呼", 2, 3, 2500},
        {"brown_sorry_0001", "pets/brown/sorry.webp", "brown", "reaction", "对不起", 2, 2, 3000},
        {"brown_love_0001", "pets/brown/love.webp", "brown", "reaction", "爱你", 2, 5, 2500},
        {"brown_angry_0001", "pets/brown/angry.webp", "brown", "reaction", "哼", 2, 2, 2500},
        {"white_speechless_0001", "pets/white/idle.webp", "white", "idle", "在线默认", 1, 0, 2500},
        {"white_typing_0001", "pets/white/typing.webp", "white", "state", "打字表情", 1, 0, 2500},
        {"white_status_slacking", "pets/white/status_slacking.webp", "white", "state", "摸鱼中", 1, 2, 3000},
        {"white_status_working", "pets/white/status_working.webp", "white", "state", "上班中", 1, 2, 3000},
        {"white_status_bored", "pets/white/status_bored.webp", "white", "state", "无聊中", 1, 1, 3000},
        {"white_status_daydreaming", "pets/white/status_daydreaming.webp", "white", "state", "发呆中", 1, 1,
         3000},
        {"white_status_busy", "pets/white/status_busy.webp", "white", "state", "忙碌中", 1, 2, 3000},
        {"white_status_missing", "pets/white/status_missing.webp", "white", "state", "想你啦", 1.5, 4, 3000},
        {"white_happy_0001", "pets/white/happy.webp", "white", "state", "开心", 1.5, 3, 2500},
        {"white_eat_0001", "pets/white/eat.webp", "white", "state", "吃东西", 1.5, 2, 3000},
        {"white_sleep_0001", "pets/white/sleep.webp", "white", "state", "睡觉", 1.5, 2, 3000},
        {"white_wave_0001", "pets/white/wave.webp", "white", "reaction", "打招呼", 2, 3, 2500},
        {"white_sorry_0001", "pets/white/sorry.webp", "white", "reaction", "对不起", 2, 2, 3000},
        {"white_love_0001", "pets/white/love.webp", "white", "reaction", "爱你", 2, 5, 2500},
        {"white_angry_0001", "pets/white/angry.webp", "white", "reaction", "哼", 2, 2, 2500},
        {"sticker_1088", "pets/screenshot_stickers/1088.webp", "white", "reaction", "看这里", 2, 3, 3000},
        {"sticker_1611", "pets/screenshot_stickers/1611.webp", "brown", "reaction", "夸夸", 2, 4, 3000},
        {"sticker_783", "pets/screenshot_stickers/783.webp", "pair", "reaction", "抱抱", 2, 6, 3000},
        {"sticker_1598", "pets/screenshot_stickers/1598.webp", "brown", "reaction", "生气", 2, 3, 3000},
        {"sticker_41", "pets/trial_reactions/41.webp", "brown", "reaction", "好开心", 2, 5, 3000},
        {"sticker_266", "pets/trial_reactions/266.webp", "white", "reaction", "转圈圈", 2, 4, 3000},
        {"sticker_78", "pets/trial_reactions/78.webp", "brown", "reaction", "吃饱饱", 2, 3, 3000},
        {"sticker_135", "pets/trial_reactions/135.webp", "white", "reaction", "喝奶茶", 2, 3, 3000},
        {"sticker_82", "pets/trial_reactions/82.webp", "brown", "reaction", "卖个萌", 2, 4, 3000},
        {"sticker_96", "pets/trial_reactions/96.webp", "pair", "reaction", "亲一口", 2, 6, 3000},
        {"sticker_140", "pets/trial_reactions/140.webp", "pair", "reaction", "抱着休息", 2, 4, 3000},
        {"sticker_404", "pets/trial_reactions/404.webp", "brown", "reaction", "想你啦", 2, 5, 3000},
        {"sticker_45", "pets/trial_reactions/45.webp", "brown", "reaction", "睡觉啦", 2, 4, 3000},
        {"sticker_32", "pets/trial_reactions/32.webp", "pair", "reaction", "一起睡", 2, 5, 3000},
        {"sticker_267", "pets/trial_reactions/267.webp", "brown", "reaction", "蟹蟹老板", 2, 3, 3000},
        {"sticker_290", "pets/trial_reactions/290.webp", "white", "reaction", "谢谢你", 2, 3, 3000},
        {"sticker_130", "pets/trial_reactions/130.webp", "white", "reaction", "开摆啦", 2, 3, 3000},
        {"sticker_471", "pets/trial_reactions/471.webp", "white", "reaction", "认真上班", 2, 3, 3000},
        {"sticker_2026", "pets/trial_reactions/2026.webp", "white", "reaction", "下班啦", 2, 4, 3000},
        {"sticker_601", "pets/trial_reactions/601.webp", "white", "reaction", "累趴了", 2, 3, 3000},
        {"sticker_111", "pets/trial_reactions/111.webp", "white", "reaction", "有点委屈", 2, 3, 3000},
        {"sticker_7", "pets/trial_reactions/7.webp", "brown", "reaction", "滑板出发", 2, 2, 3000},
        {"sticker_14", "pets/trial_reactions/14.webp", "white", "reaction", "运动一下", 2, 2, 3000},
        {"sticker_183", "pets/trial_reactions/183.webp", "white", "reaction", "喝口水", 2, 2, 3000},
        {"pick_white_130", "pets/state_recommendations/130.webp", "white", "pick", "开摆摸鱼", 1.5, 2, 3000},
        {"pick_white_2317", "pets/state_recommendations/2317.webp", "white", "pick", "电脑前偷闲", 1.5, 2,
         3000},
        {"pick_brown_2918", "pets/state_recommendations/2918.webp", "brown", "pick", "键盘打字", 1.5, 2,
         3000},
        {"pick_brown_4234", "pets/state_recommendations/4234.webp", "brown", "pick", "上班打卡", 1.5, 2,
         3000},
        {"pick_white_471", "pets/state_recommendations/471.webp", "white", "pick", "忙着工作", 1.5, 2, 3000},
        {"pick_white_2828", "pets/state_recommendations/2828.webp", "white", "pick", "键盘打字", 1.5, 2,
         3000},
        {"pick_white_181", "pets/state_recommendations/181.webp", "white", "pick", "忙着呢", 1.5, 2, 3000},
        {"pick_brown_2314", "pets/state_recommendations/2314.webp", "brown", "pick", "窗边发呆", 1.5, 1,
         3000},
        {"pick_brown_869", "pets/state_recommendations/869.webp", "brown", "pick", "趴桌发呆", 1.5, 1, 3000},
        {"pick_white_915", "pets/state_recommendations/915.webp", "white", "pick", "托腮发呆", 1.5, 1, 3000},
        {"pick_white_2313", "pets/state_recommendations/2313.webp", "white", "pick", "窗边发呆", 1.5, 1,
         3000},
        {"pick_brown_1922", "pets/state_recommendations/1922.webp", "brown", "pick", "捧心想你", 1.5, 4,
         3000},
        {"pick_brown_2201", "pets/state_recommendations/2201.webp", "brown", "pick", "举牌想你", 1.5, 4,
         3000},
        {"pick_white_143", "pets/state_recommendations/143.webp", "white", "pick", "举牌想你", 1.5, 4, 3000},
        {"pick_white_1852", "pets/state_recommendations/1852.webp", "white", "pick", "乖乖等你", 1.5, 3,
         3000},
    };
    return all;
}

// Each tag of a theme leads to all of its ids, so a theme with 6 tags and 3 ids produces six index
// entries of three ids each.
struct Theme {
    std::vector<const char *> tags;
    std::vector<const char *> ids;
};

// What couples write, grouped by meaning. Every theme lists something for both skins (or a
// pair sticker), so an exact hit never has to fall back for want of the other character.
// Tags are matched as substrings of the message, so one-character tags are kept to those
// that rarely hide inside other words.
const std::vector<Theme> &themes() {
    // Ids are listed as plain strings, and write() refuses to save when one is not in items().
    // Cover for both skins is not part of that check, so it has to be kept by hand when an id is
    // removed. A tag may occur in two themes; its lists are then joined.
    static const std::vector<Theme> all = {
        {{"你好", "早安", "早上好", "早呀", "在吗", "在不在", "哈喽", "嗨", "hello", "下午好", "中午好",
          "晚上好"},
         {"brown_wave_0001", "white_wave_0001", "sticker_1088"}},
        {{"晚安", "睡觉", "睡了", "好困", "困了", "困死", "睡吧", "熬夜", "做梦", "早点睡", "去睡",
          "goodnight", "sleep"},
         {"sticker_45", "sticker_32", "brown_sleep_0001", "white_sleep_0001"}},
        {{"吃饭", "干饭", "饿", "吃了吗", "午饭", "晚饭", "早饭", "宵夜", "外卖", "好吃", "吃什么", "吃饱",
          "想吃"},
         {"sticker_78", "brown_eat_0001", "white_eat_0001"}},
        {{"奶茶", "喝水", "口渴", "渴了", "咖啡", "饮料"}, {"sticker_135", "sticker_183", "brown_eat_0001"}},
        {{"想你", "想我", "好想", "思念", "想念", "miss"},
         {"sticker_404", "sticker_783", "brown_status_missing", "white_status_missing", "pick_brown_1922",
          "pick_brown_2201", "pick_white_143", "pick_white_1852"}},
        {{"等你", "等我", "快回来", "什么时候回"},
         {"pick_white_1852", "brown_status_missing", "white_status_missing"}},
        {{"累", "疲惫", "辛苦", "tired"},
         {"sticker_601", "brown_status_busy", "white_status_busy", "brown_status_bored"}},
        {{"开心", "高兴", "快乐", "哈哈", "嘻嘻", "太好了", "好耶", "开森", "happy"},
         {"sticker_41", "sticker_266", "brown_happy_0001", "white_happy_0001"}},
        {{"真棒", "好棒", "厉害", "优秀", "太牛", "牛啊", "夸夸", "666"},
         {"sticker_1611", "white_happy_0001"}},
        {{"生气", "气死", "哼", "讨厌", "烦", "不理你", "angry"},
         {"sticker_1598", "brown_angry_0001", "white_angry_0001"}},
        {{"谢谢", "感谢", "多谢", "蟹蟹", "谢啦", "thank"}, {"sticker_267", "sticker_290"}},
        {{"上班", "工作", "开会", "加班", "打工", "老板", "项目", "写代码", "work"},
         {"sticker_471", "brown_status_working", "white_status_working", "pick_brown_2918", "pick_brown_4234",
          "pick_white_471", "pick_white_2828"}},
        {{"在忙", "好忙", "忙死", "太忙", "忙碌", "没空"},
         {"brown_status_busy", "white_status_busy", "pick_white_181"}},
        {{"下班", "回家", "到家", "放假", "周末"}, {"sticker_2026", "brown_happy_0001", "sticker_7"}},
        {{"加油", "冲鸭", "冲冲冲", "你可以的", "fighting"},
         {"sticker_1611", "sticker_471", "brown_happy_0001", "white_happy_0001"}},
        {{"好的", "收到", "嗯嗯", "好哒", "知道啦", "没问题"},
         {"brown_wave_0001", "white_wave_0001", "brown_happy_0001", "white_happy_0001"}},
        {{"对不起", "抱歉", "不好意思", "我错了", "原谅", "sorry"}, {"brown_sorry_0001", "white_sorry_0001"}},
        {{"爱你", "喜欢你", "么么", "亲亲", "亲一个", "啾", "宝贝", "老婆", "老公", "520", "love", "mua"},
         {"sticker_96", "brown_love_0001", "white_love_0001"}},
        {{"抱抱", "抱一下", "抱紧", "贴贴", "hug"}, {"sticker_783", "sticker_140"}},
        {{"难过", "伤心", "委屈", "哭", "呜呜", "emo"}, {"sticker_111", "brown_sorry_0001"}},
        {{"无聊", "好闲", "没事干"}, {"brown_status_bored", "white_status_bored"}},
        {{"发呆", "走神", "放空"},
         {"brown_status_daydreaming", "white_status_daydreaming", "pick_brown_2314", "pick_white_915"}},
        {{"摸鱼", "摆烂", "躺平", "开摆"},
         {"sticker_130", "brown_status_slacking", "white_status_slacking", "pick_white_130"}},
        {{"可爱", "卖萌", "撒娇"}, {"sticker_82", "white_love_0001"}},
        {{"看这里", "快看", "你看"}, {"sticker_1088", "brown_wave_0001"}},
        {{"出发", "出门", "出去玩", "走吧", "滑板"}, {"sticker_7", "sticker_2026"}},
        {{"运动", "锻炼", "健身", "跑步", "跳绳"}, {"sticker_14", "sticker_7"}},
    };
    return all;
}

// Other ways to say the same things. A group applies when any word occurs in the message;
// its words that are also tags above then contribute their animations.
const std::vector<std::vector<const char *>> &synonyms() {
    // A group needs at least one word that is also a tag, spelled the same way, since that word is
    // its link to the animations. For example "火锅" is no tag, but its group contains "吃饭", which
    // leads to sticker_78, brown_eat_0001 and white_eat_0001.
    static const std::vector<std::vector<const char *>> all = {
        {"你好", "早安", "嗨嗨", "在干嘛", "干嘛呢", "醒了", "起床", "hi~"},
        {"晚安", "睡觉", "好梦", "梦里见", "先睡", "睡啦", "眯一会", "躺床", "睡不着"},
        {"吃饭", "饿", "饭饭", "恰饭", "开饭", "肚子叫", "馋", "零食", "火锅"},
        {"想你", "想见你", "见面", "好久不见", "念你"},
        {"累", "没力气", "撑不住", "腰酸", "头疼", "好疲"},
        {"开心", "哈哈", "嘿嘿", "hhh", "笑死", "欧耶", "耶"},
        {"生气", "哼", "气鼓鼓", "不想理", "走开", "滚"},
        {"谢谢", "感谢", "3q", "thx", "麻烦你了", "辛苦啦"},
        {"上班", "工作", "搬砖", "打卡", "通勤", "开工", "ddl", "需求", "改bug"},
        {"对不起", "抱歉", "错了", "别生气", "求原谅"},
        {"爱你", "亲亲", "喜欢", "心动", "比心", "亲爱的", "想亲"},
        {"抱抱", "贴贴", "求抱", "要抱", "蹭蹭"},
        {"难过", "委屈", "哭", "不开心", "心情不好", "郁闷"},
        {"无聊", "发呆", "没意思", "闲"},
        {"下班", "回家", "收工", "溜了", "放学"},
        {"可爱", "卖萌", "萌", "乖"},
        {"加油", "冲", "奥利给", "相信你", "你最棒"},
        {"好的", "好滴", "可以", "ok"},
    };
    return all;
}

// Each name is joined to a skin to form both the state key and the item id, as in
// "brown_status_busy". A name added here therefore needs an item for both skins. write() checks
// the ids in themes() only, so these have to be kept in step by hand.
const char *const STATUS_STATES[] = {"status_slacking",    "status_working", "status_bored",
                                     "status_daydreaming", "status_busy",    "status_missing"};

// Reads only the tables above and touches no files, so the same tables give the same index. It
// expects ids that write() has already checked, and the key names used here are the format the
// reader of the index depends on.
Json build_index() {
    Json exact = Json::object();
    for (const Theme &theme : themes()) {
        for (const char *tag : theme.tags) {
            // Looking up a new tag creates a null entry, which is made an array before ids are
            // added. A tag seen before keeps its array, so a second theme with the same tag adds
            // to the list instead of replacing it. Ids are not compared, so one named by both
            // themes would appear twice.
            Json &list = exact[tag];
            if (list.is_null())
                list = Json::array();
            for (const char *id : theme.ids)
                list.push_back(id);
        }
    }
    Json synonym = Json::object();
    // Group names are numbered by position from 1, so the first group becomes "group_1" and the
    // last of the 18 "group_18". Inserting a group in the middle renames those after it.
    int group = 1;
    for (const auto &words : synonyms()) {
        Json list = Json::array();
        for (const char *word : words)
            list.push_back(word);
        synonym["group_" + std::to_string(group++)] = list;
    }
    // Maps an id to everything known about its animation. The other sections hold ids only, so the
    // path, weight and duration are found by looking the id up here.
    Json map = Json::object();
    for (const Item &item : items()) {
        Json entry = Json::object();
        entry["file_path"] = item.file_path;
        entry["skin"] = item.skin;
        // The item table has no column for this, so every packaged animation is written as
        // enabled.
        entry["enable"] = true;
        entry["match_weight"] = item.match_weight;
        entry["hot_score"] = item.hot_score;
        entry["duration_ms"] = item.duration_ms;
        entry["sub_category"] = item.sub_category;
        entry["title"] = item.title;
        map[item.id] = entry;
    }
    Json states = Json::object();
    // Declared as std::string so that the joins below work; with plain character pointers, adding
    // "_idle" would not compile.
    for (const std::string skin : {"brown", "white"}) {
        // The idle ids are written out because they break the pattern: they say "speechless"
        // instead of "idle", and their numbers differ between the skins, 0003 for brown and 0001
        // for white.
        states[skin + "_idle"] =
            Json::array({skin == "brown" ? "brown_speechless_0003" : "white_speechless_0001"});
        states[skin + "_typing"] = Json::array({skin + "_typing_0001"});
        // For these states the key and the id are the same string. The ones around them add a
        // number to the id, so "brown_happy" leads to "brown_happy_0001". Each state gets a list,
        // even though it holds a single id.
        for (const char *state : STATUS_STATES)
            states[skin + "_" + state] = Json::array({skin + "_" + state});
        states[skin + "_happy"] = Json::array({skin + "_happy_0001"});
        states[skin + "_eat"] = Json::array({skin + "_eat_0001"});
        states[skin + "_sleep"] = Json::array({skin + "_sleep_0001"});
    }
    // Each skin falls back to its own character: the idle loop, the happy loop and one sticker
    // drawn for that skin, sticker_82 for brown and sticker_266 for white. These ids are written
    // by hand and have to exist in items().
    Json fallback = Json::object();
    fallback["brown"] = Json::array({"brown_speechless_0003", "brown_happy_0001", "sticker_82"});
    fallback["white"] = Json::array({"white_speechless_0001", "white_happy_0001", "sticker_266"});

    Json index = Json::object();
    index["exact_tag_index"] = exact;
    index["synonym_index"] = synonym;
    index["emo_full_map"] = map;
    index["state_index"] = states;
    // The fallback lists sit one level deeper than the other sections, under "fallback_emo_ids"
    // inside "default_config".
    index["default_config"] = Json::object({{"fallback_emo_ids", fallback}});
    return index;
}

// Replaces the file as a whole or not at all. QSaveFile writes to a temporary file and puts it in
// place on commit(), so after a failure an existing file keeps its old content.
bool save(const QString &path, const std::string &text) {
    // QSaveFile does not create folders, so a first run would fail without this. The result is not
    // looked at because open() fails anyway when the folder is not there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.write("\n");
    // The results of the writes above need no check of their own: QSaveFile remembers a write
    // error, and commit() then returns false and discards the temporary file.
    return file.commit();
}

} // namespace

// Returns true only if the checks pass and both files are stored. The checks run to the end
// instead of stopping at the first problem, so one run lists everything that has to be corrected.
bool CatalogueWriter::write(const QString &root) const {
    // Every file the catalogue names has to be there: the matcher hands these paths to the
    // pet unchecked.
    bool complete = true;
    for (const Item &item : items()) {
        // The root is given without a trailing slash and the catalogue path is appended to it.
        // Only existence is tested, so a damaged picture is not noticed here.
        if (!QFileInfo::exists(root + QLatin1Char('/') + QString::fromUtf8(item.file_path))) {
            std::fprintf(stderr, "catalogue names a missing file: %s\n", item.file_path);
            complete = false;
        }
    }
    // An unknown id would give a tag that leads to no entry in the animation map, so it counts as
    // an error just like a missing file.
    for (const Theme &theme : themes()) {
        for (const char *id : theme.ids) {
            bool known = false;
            // Goes through the whole table for each id, which is fine for tables this small. One
            // side is made a std::string so that the characters are compared; comparing two char
            // pointers would compare addresses.
            for (const Item &item : items())
                known = known || std::string(item.id) == id;
            if (!known) {
                std::fprintf(stderr, "tag list names an unknown id: %s\n", id);
                complete = false;
            }
        }
    }
    // Nothing has been written up to this point, so a failed check leaves the files of an earlier
    // run as they were.
    if (!complete)
        return false;
    const Json config = Json::object({{"api_url", "http://127.0.0.1:8000"}});
    // The index is saved first, and the configuration is attempted only if that worked. If the
    // second save fails, the new index stays in place although the result is false, so the caller
    // should run the writer again after a failure.
    return save(root + QStringLiteral("/meme_library/index.json"), dump_json(build_index())) &&
           save(root + QStringLiteral("/client_config.json"), dump_json(config));
}

} // namespace lintor::artgen
