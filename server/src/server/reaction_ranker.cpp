/*
 * Scores library entries against a text by looking up the words the library itself uses. The
 * constructor normalises tags, synonyms and titles once and merges tags and synonyms into a single
 * vocabulary. keywords() scans a normalised text for that vocabulary, and rank() compares the
 * words it is given with the prepared lists as they are, so words from elsewhere have to be
 * normalised first. The entries are held by reference and hits point into them, so the caller's
 * list must outlive both the ranker and its hits.
 */
#include "server/reaction_ranker.h"

#include <QSet>

#include <algorithm>

namespace lintor::server {
namespace {

const QString BROWN_NAME = QStringLiteral("布布");
const QString WHITE_NAME = QStringLiteral("一二");

// Characters that may follow a short word without making it part of another word.
bool is_particle(QChar c) {
    static const QString particles = QStringLiteral("了啊呀吧呢啦哦嘛哇噢喔吗嘿哈呜");
    return particles.contains(c);
}
// Degree words that may stand before one.
bool is_degree(QChar c) {
    static const QString degrees = QStringLiteral("好太很超真");
    return degrees.contains(c);
}

bool is_latin_word(const QString &word) {
    return std::all_of(word.cbegin(), word.cend(), [](QChar c) { return c.unicode() < 128; });
}

// Whether `word` occurs in `text` at a place where it stands on its own (see the class comment).
bool occurs(const QString &text, const QString &word) {
    const bool careful = word.size() == 1 || is_latin_word(word);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(word, from);
        if (at < 0)
            return false;
        if (!careful)
            return true;
        const qsizetype end = at + word.size();
        const QChar first = word.front(), last = word.back();
        qsizetype before = at, after = end;
        if (word.size() == 1) {
            // A run of the same character is one word: "哼哼".
            while (before > 0 && text[before - 1] == first)
                --before;
            while (after < text.size() && text[after] == last)
                ++after;
        }
        // In "好累了" the "累" sits at 1, so `before` is 1 and `after` is 2; "好" frees the left side
        // and "了" the right. Latin words get no such allowance: a letter or digit on either side
        // rejects the place.
        const bool left_free = before == 0 || !text[before - 1].isLetterOrNumber() ||
                               (!is_latin_word(word) && is_degree(text[before - 1]));
        const bool right_free = after == text.size() || !text[after].isLetterOrNumber() ||
                                (!is_latin_word(word) && is_particle(text[after]));
        if (left_free && right_free)
            return true;
        // A rejected place does not settle the matter, since the same word may stand alone further
        // on. Moving by one character also catches overlapping occurrences.
        from = at + 1;
    }
}

} // namespace

ReactionRanker::ReactionRanker(const QList<ReactionEntry> &entries) : m_entries(entries) {
    QSet<QString> seen;
    for (const ReactionEntry &entry : entries) {
        Prepared prepared;
        for (const QString &word : entry.tags)
            prepared.tags.append(normalize(word));
        for (const QString &word : entry.synonyms)
            prepared.synonyms.append(normalize(word));
        prepared.title = normalize(entry.title);
        m_prepared.append(prepared);
        for (const QStringList *list : {&entry.tags, &entry.synonyms}) {
            for (const QString &word : *list) {
                const QString normal = normalize(word);
                // Empty words are kept out because occurs() reads the first and last character of
                // a word. The set drops a word that several entries share.
                if (!normal.isEmpty() && !seen.contains(normal)) {
                    seen.insert(normal);
                    m_vocabulary.append(normal);
                }
            }
        }
    }
    // Longest first matters to callers that cut the keyword list, as they then keep the longer
    // words. Equal lengths fall back to text order, which makes the result independent of the
    // order of the entries.
    std::stable_sort(m_vocabulary.begin(), m_vocabulary.end(), [](const QString &a, const QString &b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
}

QString ReactionRanker::normalize(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toCaseFolded()) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

QStringList ReactionRanker::keywords(const QString &text) const {
    const QString normal = normalize(text);
    QStringList found;
    if (normal.isEmpty())
        return found;
    for (const QString &word : m_vocabulary) {
        if (occurs(normal, word))
            found.append(word);
    }
    return found;
}

QString ReactionRanker::named_skin(const QString &text) {
    const bool brown = text.contains(BROWN_NAME), white = text.contains(WHITE_NAME);
    // Naming both characters favours neither, just like naming none.
    if (brown == white)
        return {};
    return brown ? QStringLiteral("brown") : QStringLiteral("white");
}

bool ReactionRanker::skin_fits(const ReactionEntry &entry, const QString &skin, Skins skins) {
    if (skin.isEmpty() || skins == Skins::Any)
        return true;
    if (skins == Skins::Exactly)
        return entry.skin == skin;
    return entry.skin == skin || entry.skin == QLatin1String("pair");
}

QList<ReactionRanker::Hit> ReactionRanker::rank(const QStringList &keywords, const QString &skin, Skins skins,
                                                const QString &partial_text, const QString &named) const {
    const QString partial = normalize(partial_text);
    QList<Hit> hits;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const ReactionEntry &entry = m_entries[i];
        const Prepared &prepared = m_prepared[i];
        if (!skin_fits(entry, skin, skins))
            continue;
        double score = 0;
        const QString &title = prepared.title;
        for (const QString &word : keywords) {
            // A keyword earns points from its best place only: a two-character tag gives 12, and
            // finding it among the synonyms or in the title as well adds nothing more in this
            // loop.
            if (prepared.tags.contains(word))
                score += 10 + word.size();
            else if (prepared.synonyms.contains(word))
                score += 6 + word.size();
            else if (title.contains(word))
                score += 3;
        }
        // A bare character name is left out here, so that the branch for names below deals with it
        // instead of partial matches in tags and titles.
        if (!partial.isEmpty() && partial != BROWN_NAME && partial != WHITE_NAME) {
            auto inside = [&](const QStringList &list) {
                return std::any_of(list.cbegin(), list.cend(),
                                   [&](const QString &item) { return item.contains(partial); });
            };
            if (inside(prepared.tags))
                score += 4;
            else if (inside(prepared.synonyms))
                score += 2;
            if (title.contains(partial))
                score += 3;
        }
        // When the name is the whole query and no keyword was found, an entry of that skin gets 1
        // and so becomes a hit. Otherwise 2 is added to an entry that has already scored, while
        // one at 0 stays out.
        if (!named.isEmpty()) {
            // The name alone finds that character's stickers; with other words it only favours them.
            if (entry.skin == named)
                score += keywords.isEmpty() &&
                                 partial == (named == QLatin1String("brown") ? BROWN_NAME : WHITE_NAME)
                             ? 1
                             : (score > 0 ? 2 : 0);
        }
        if (score <= 0)
            continue;
        hits.append({&entry, score});
    }
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit &a, const Hit &b) {
        if (a.score != b.score)
            return a.score > b.score;
        const bool a_own = a.entry->skin == skin, b_own = b.entry->skin == skin;
        if (a_own != b_own)
            return a_own;
        if (a.entry->hot_score != b.entry->hot_score)
            return a.entry->hot_score > b.entry->hot_score;
        return a.entry->id < b.entry->id;
    });
    return hits;
}

} // namespace lintor::server
