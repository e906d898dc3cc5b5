#pragma once

#include "server/reaction_library.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lintor::server {

// Our own deterministic ranking of library entries for a text: no model, only the words the
// library names its entries by. A text is normalised (case folded, white space removed) and
// scanned for every tag and synonym of the library. Short words are matched with care: a word
// of one character, or of Latin letters and digits, counts only where it stands on its own, so
// "累计到账100元" does not find the "累" of a tired sticker and "book" does not find "ok". Trailing
// particles ("累了", "哭啦") and a leading "好", "太", "很", "超" or "真" still count as standing
// alone, as does a run of the same character ("哼哼").
//
// Score of an entry: for every word found, 10 plus its length when it is one of the entry's
// tags, 6 plus its length when it is one of its synonyms, 3 when its title contains it. Searches
// typed into the picker add partial matches (the text inside a tag, synonym or title), so that
// "抱" already finds the hugs. The character names "布布" and "一二" in the text favour that
// character's stickers. Ties go to the preferred skin, then the higher hot score, then the lower
// id; the same input always gives the same order.
class ReactionRanker {
public:
    struct Hit {
        const ReactionEntry *entry = nullptr;
        double score = 0;
    };
    enum class Skins { Any, SkinOrPair, Exactly };

    explicit ReactionRanker(const QList<ReactionEntry> &entries);

    static QString normalize(const QString &text);
    // The library's words found in `text` by the rule above, longest first, each once.
    QStringList keywords(const QString &text) const;
    // Skin favoured by the character names in `text` ("brown", "white"), or empty.
    static QString named_skin(const QString &text);

    // Entries with a positive score, best first. `skin` filters by `skins` and breaks ties.
    QList<Hit> rank(const QStringList &keywords, const QString &skin, Skins skins,
                    const QString &partial_text = {}, const QString &named = {}) const;

    static bool skin_fits(const ReactionEntry &entry, const QString &skin, Skins skins);

private:
    struct Prepared {
        QStringList tags, synonyms; // normalised
        QString title;
    };
    const QList<ReactionEntry> &m_entries;
    QList<Prepared> m_prepared; // one per entry, same order
    QStringList m_vocabulary;   // normalised, longest first
};

} // namespace lintor::server
