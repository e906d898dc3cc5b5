/*
 * Answers desktop clients' requests under one path prefix from a reaction library held in memory.
 * handle checks the prefix and then the session, and routes the rest of the path to a method that
 * builds JSON or returns file bytes. Two rankers, one for reactions and one for state items, do
 * the text matching. What parse_message answers as "query" is what reaction_search later takes
 * back from the client. set_cdn_base also computes the versions that catalog_version hands out.
 * Bad parameters are thrown as UserError and not caught here, so the caller of handle must turn
 * them into replies.
 */
#include "server/reaction_service.h"

#include "server/credentials.h"
#include "server/request_util.h"
#include "server/user_error.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace lintor::server {
namespace {

const QString SESSION_ENDED = QStringLiteral("登录已失效，请重新登录");
const QString PREFIX = QStringLiteral("/api/meme/");
constexpr qsizetype MAX_BODY_BYTES = 64 * 1024;

HttpReply not_found() {
    return HttpReply::detail(404, QStringLiteral("接口不存在"));
}
HttpReply method_not_allowed() {
    return HttpReply::detail(405, QStringLiteral("不支持的请求方法"));
}

QString digest_of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

Json string_list(const QStringList &list) {
    Json out = Json::array();
    for (const QString &text : list)
        out.push_back(ustr(text));
    return out;
}

// A whole number from the query, `fallback` when absent; junk (letters, signs, fractions) is
// refused, and anything beyond `high` counts as `high`.
qint64 number_param(const QUrlQuery &query, const QString &name, qint64 fallback, qint64 high) {
    if (!query.hasQueryItem(name))
        return fallback;
    const QString text = query.queryItemValue(name, QUrl::FullyDecoded).trimmed();
    // A parameter given without a value, as in "limit=", counts as absent.
    if (text.isEmpty())
        return fallback;
    if (text.size() > 40 || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }))
        throw UserError(400, QStringLiteral("参数 %1 需要是不小于 0 的整数").arg(name));
    // Sixteen to forty digits count as `high` by their length alone. The fifteen or fewer that
    // reach toLongLong cannot overflow a qint64.
    if (text.size() > 15)
        return high;
    return std::min(text.toLongLong(), high);
}

// A text parameter; "+" is a blank, as forms and many HTTP libraries encode it ("%2B" is a plus).
QString text_param(const QUrlQuery &query, const QString &name, int max_chars) {
    // The plus signs are replaced while the value is still encoded; after decoding, a real plus
    // could not be told from a blank. "a+b%2Bc" becomes "a%20b%2Bc" and then "a b+c".
    QByteArray raw = query.queryItemValue(name, QUrl::FullyEncoded).toUtf8();
    raw.replace('+', "%20");
    return QUrl::fromPercentEncoding(raw).trimmed().left(max_chars);
}

bool flag_param(const QUrlQuery &query, const QString &name) {
    // Whatever is neither "1" nor "true" in any case, an absent parameter included, is false.
    const QString value = query.queryItemValue(name, QUrl::FullyDecoded).trimmed().toLower();
    return value == QLatin1String("1") || value == QLatin1String("true");
}

// Skin filter of the picker: empty (every skin), "brown", "white" or "pair".
QString skin_param(const QUrlQuery &query) {
    const QString skin = text_param(query, QStringLiteral("skin"), 16).toLower();
    if (skin.isEmpty() || skin == QLatin1String("brown") || skin == QLatin1String("white") ||
        skin == QLatin1String("pair"))
        return skin;
    throw UserError(400, QStringLiteral("不支持的角色，只能是 brown 或 white"));
}

// Accepts a character's name or its skin name, in exactly this spelling. Everything else gives an
// empty string, including "pair", which is a skin but no single character, and values that are no
// strings.
QString skin_of_role(const Json &value) {
    if (!value.is_string())
        return {};
    const QString role = qstr(value.get<std::string>()).trimmed();
    if (role == QStringLiteral("布布") || role == QLatin1String("brown"))
        return QStringLiteral("brown");
    if (role == QStringLiteral("一二") || role == QLatin1String("white"))
        return QStringLiteral("white");
    return {};
}

// Keeps the client's id when it is well formed and makes a random one otherwise, so parse_message
// has an id in each answer. reaction_search only echoes a valid one.
QString trace_id_of(const Json &value) {
    if (value.is_string()) {
        const QString id = qstr(value.get<std::string>());
        if (ReactionLibrary::is_valid_id(id))
            return id;
    }
    return Credentials::random_hex(32);
}

Json object_body(const QHttpServerRequest &request) {
    // The size is checked before the body is parsed, so an oversized one costs no JSON work.
    if (request.body().size() > MAX_BODY_BYTES)
        throw UserError(413, QStringLiteral("请求内容太大"));
    const std::optional<Json> body = RequestUtil::json_body(request);
    if (!body || !body->is_object())
        throw UserError(400, QStringLiteral("请求内容需要是 JSON 对象"));
    return *body;
}

// The entity tag of a body, and the 304 when the client holds it already.
HttpReply tagged(const QHttpServerRequest &request, const Json &body) {
    HttpReply reply = HttpReply::json(200, body);
    // The tag is the first 32 hex digits of the body's SHA-256, in quotes. It covers the text as
    // sent, so in the manifest a new signature in a download address also gives a new tag.
    const QByteArray tag = '"' + digest_of(reply.body).left(32).toLatin1() + '"';
    const QByteArray asked = RequestUtil::header(request, "If-None-Match");
    bool matches = false;
    // The header may list several tags, weak ones marked "W/", or "*" for whatever is current.
    // Without the header the only part is empty and matches nothing.
    for (const QByteArray &part : asked.split(',')) {
        const QByteArray item = part.trimmed();
        if (item == tag || item == "W/" + tag || item == "*")
            matches = true;
    }
    // The 304 replaces the whole reply, so the tag is added afterwards and both outcomes carry it.
    if (matches)
        reply = HttpReply{304, {}, {}, {}, false};
    reply.with_header("ETag", tag);
    return reply;
}

} // namespace

// The rankers keep references to the library's lists, so the library has to outlive this service
// and its lists must stay unchanged. An empty `clock` means the system time in seconds.
ReactionService::ReactionService(const AccountStore &accounts, const SessionStore &sessions,
                                 const ReactionLibrary &library, const CdnSigner &signer,
                                 std::function<qint64()> clock)
    : m_accounts(accounts), m_sessions(sessions), m_library(library), m_signer(signer),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentSecsSinceEpoch(); }),
      m_reaction_ranker(library.reactions()), m_state_ranker(library.state_items()) {
    // Computes both versions at once, so catalog_version has an answer before a CDN address is
    // set.
    set_cdn_base({});
}

void ReactionService::set_cdn_base(const QString &base) {
    m_cdn_base = base;
    // The digest covers the very bodies that "memes" and "state-index" serve, so a change visible
    // in either gives a new version.
    m_library_version =
        digest_of(QByteArray::fromStdString(dump_json(reactions_body()) + dump_json(state_index_body())))
            .left(16);
    // Whether there is a CDN is part of the manifest, so the version follows it.
    Json content = Json::array();
    // The items are taken without addresses: signed ones depend on the clock and would make the
    // version change while the library stays the same.
    for (const ReactionEntry &entry : m_library.reactions())
        content.push_back(reaction_item(entry, false));
    for (const ReleaseEntry &release : m_library.releases())
        content.push_back({{"release", ustr(release.id)}, {"title", ustr(release.title)}});
    content.push_back(m_cdn_base.isEmpty() ? "no-cdn" : "cdn");
    m_reactions_version = digest_of(QByteArray::fromStdString(dump_json(content))).left(16);
}

HttpReply ReactionService::handle(const QHttpServerRequest &request) {
    const QString path = request.url().path();
    if (!path.startsWith(PREFIX))
        return not_found();
    // The path prefix is tested before the session, but an unknown path below it is answered 401
    // first when nobody is logged in. A live desktop session is not enough: its account must still
    // be found too.
    const std::optional<qint64> id =
        m_sessions.account_for(RequestUtil::bearer_token(request), SessionStore::Kind::Desktop);
    if (!id || !m_accounts.find(*id))
        return HttpReply::detail(401, SESSION_ENDED);

    const QString rest = path.mid(PREFIX.size());
    const Method method = request.method();
    // HEAD takes the same route as GET and gets the same reply object.
    const bool get = method == Method::Get || method == Method::Head;
    const QUrlQuery query(request.url());
    if (rest == QLatin1String("reaction-search/parse"))
        return method == Method::Post ? parse_message(request) : method_not_allowed();
    if (rest == QLatin1String("reaction-search"))
        return method == Method::Post ? reaction_search(request) : method_not_allowed();

    // Tells "another path" (nullopt) from "this path with an empty id" (an empty string). The rest
    // is returned as it stands, slashes included, so whoever uses it has to check it with
    // is_valid_id.
    auto id_after = [&](const QString &head) -> std::optional<QString> {
        if (!rest.startsWith(head))
            return std::nullopt;
        return rest.mid(head.size());
    };
    if (rest == QLatin1String("catalog-version"))
        return get ? catalog_version() : method_not_allowed();
    if (rest == QLatin1String("memes"))
        return get ? tagged(request, reactions_body()) : method_not_allowed();
    if (rest == QLatin1String("state-index"))
        return get ? tagged(request, state_index_body()) : method_not_allowed();
    if (rest == QLatin1String("reaction-manifest"))
        return get ? tagged(request, manifest_body()) : method_not_allowed();
    if (rest == QLatin1String("reaction-picker"))
        return get ? picker(query) : method_not_allowed();
    if (rest == QLatin1String("search"))
        return get ? search(query) : method_not_allowed();
    if (const auto grant_id = id_after(QStringLiteral("reaction-download/")))
        return get ? grant(*grant_id) : method_not_allowed();
    if (const auto asset_id = id_after(QStringLiteral("assets/"))) {
        if (!get)
            return method_not_allowed();
        // A malformed id becomes a null entry, which raw_asset answers with 404 just like an
        // unknown one. grant tells the two apart.
        return raw_asset(ReactionLibrary::is_valid_id(*asset_id) ? m_library.state_item(*asset_id) : nullptr);
    }
    if (const auto asset_id = id_after(QStringLiteral("reaction-assets/"))) {
        if (!get)
            return method_not_allowed();
        return raw_asset(ReactionLibrary::is_valid_id(*asset_id) ? m_library.reaction(*asset_id) : nullptr);
    }
    return not_found();
}

// Both strings were computed by set_cdn_base, so this builds no catalogue body and is cheap to ask
// often.
HttpReply ReactionService::catalog_version() const {
    return HttpReply::json(
        200, Json{{"library", ustr(m_library_version)}, {"reactions", ustr(m_reactions_version)}});
}

// The items listed here are the library's state items, served as "memes". The reactions themselves
// go out through manifest_body.
Json ReactionService::reactions_body() const {
    Json items = Json::array();
    for (const ReactionEntry &entry : m_library.state_items()) {
        items.push_back({{"id", ustr(entry.id)},
                         {"title", ustr(entry.title)},
                         {"file_path", ustr(entry.file)},
                         {"skin", ustr(entry.skin)},
                         {"enable", true},
                         {"match_weight", entry.match_weight},
                         {"hot_score", entry.hot_score},
                         {"duration_ms", entry.duration_ms},
                         {"sub_category", ustr(entry.sub_category)},
                         {"tags", string_list(entry.tags)}});
    }
    return Json{{"items", items}};
}

Json ReactionService::state_index_body() const {
    Json states = Json::array();
    for (const StateEntry &state : m_library.states()) {
        Json items = Json::array();
        for (const QString &id : state.ids) {
            // Each id of a state has to name a state item of the library, since the entry is used
            // directly.
            const ReactionEntry *entry = m_library.state_item(id);
            items.push_back({{"id", ustr(entry->id)},
                             {"sha256", ustr(entry->sha256)},
                             {"file_path", ustr(entry->file)},
                             {"skin", ustr(entry->skin)},
                             {"duration_ms", entry->duration_ms}});
        }
        states.push_back({{"state", ustr(state.state)}, {"ids", string_list(state.ids)}, {"items", items}});
    }
    return Json{{"states", states}};
}

// Each item carries a download address signed for the time of this request, when a CDN is set.
Json ReactionService::manifest_body() const {
    Json items = Json::array();
    for (const ReactionEntry &entry : m_library.reactions())
        items.push_back(reaction_item(entry, true));
    return Json{{"items", items}};
}

QString ReactionService::download_url(const ReactionEntry &entry) const {
    // Without a CDN the address is empty, and reaction_item still sends the field with that empty
    // text.
    if (m_cdn_base.isEmpty())
        return {};
    // The same path, leading slash included, is signed and put into the address; if the two
    // differed, the signature would belong to another path. As the slash is added here, the base
    // is expected without one at its end.
    const QString path = QLatin1Char('/') + entry.file;
    return m_cdn_base + path + QLatin1Char('?') + m_signer.query_for(path, m_clock());
}

// With `with_urls` false both address fields are missing, not empty. The version digest and a
// picker request without "download_grants" use that form.
Json ReactionService::reaction_item(const ReactionEntry &entry, bool with_urls) const {
    Json item = {{"id", ustr(entry.id)},
                 {"title", ustr(entry.title)},
                 {"skin", ustr(entry.skin)},
                 {"characters", string_list(entry.characters)},
                 {"tags", string_list(entry.tags)},
                 {"sha256", ustr(entry.sha256)},
                 {"file_path", ustr(entry.file)},
                 {"enable", true},
                 {"match_weight", entry.match_weight},
                 {"hot_score", entry.hot_score},
                 {"duration_ms", entry.duration_ms}};
    // The field is left out for a reaction that came with no release, so its presence alone says
    // there is one.
    if (!entry.release_id.isEmpty())
        item["release_id"] = ustr(entry.release_id);
    if (with_urls) {
        item["download_url"] = ustr(download_url(entry));
        // No separate object storage holds the library; the CDN address is the only direct one.
        item["cos_fallback_url"] = "";
    }
    return item;
}

HttpReply ReactionService::picker(const QUrlQuery &query) const {
    const QString q = text_param(query, QStringLiteral("q"), MAX_QUERY_CHARS);
    const QString skin = skin_param(query);
    // The limit is 8 when absent, and 0 is raised to 1, so a page has room for at least one item.
    const qint64 limit =
        std::max<qint64>(1, number_param(query, QStringLiteral("limit"), 8, MAX_PICKER_LIMIT));
    const qint64 offset = number_param(query, QStringLiteral("offset"), 0, 1000000000);
    const QString feed = text_param(query, QStringLiteral("feed"), 64);
    const bool strict = flag_param(query, QStringLiteral("strict_skin"));
    const bool grants = flag_param(query, QStringLiteral("download_grants"));
    const bool metadata_only = flag_param(query, QStringLiteral("metadata"));
    const ReactionRanker::Skins skins =
        strict ? ReactionRanker::Skins::Exactly : ReactionRanker::Skins::SkinOrPair;

    // Null stands both for "no feed asked" and for "no such release"; the code below tells them
    // apart by whether `feed` is empty.
    const ReleaseEntry *release = nullptr;
    if (!feed.isEmpty())
        release = feed == QLatin1String("new") ? m_library.newest_release() : m_library.release(feed);

    QList<const ReactionEntry *> chosen;
    auto in_feed = [&](const ReactionEntry &entry) {
        return feed.isEmpty() || (release && entry.release_id == release->id);
    };
    if (!feed.isEmpty() && !release) {
        // An unknown feed is an empty one, not a failure: releases come and go.
    } else if (q.isEmpty()) {
        for (const ReactionEntry &entry : m_library.reactions()) {
            if (in_feed(entry) && ReactionRanker::skin_fits(entry, skin, skins))
                chosen.append(&entry);
        }
        // Outside a feed the popular ones come first; a feed keeps its release order.
        if (feed.isEmpty()) {
            // Equal hot scores are ordered by id, so the order is the same for each request and
            // pages neither repeat nor skip an entry. Scores 5, 9, 9 for the ids c, b, a give a,
            // b, c.
            std::stable_sort(chosen.begin(), chosen.end(),
                             [](const ReactionEntry *a, const ReactionEntry *b) {
                                 if (a->hot_score != b->hot_score)
                                     return a->hot_score > b->hot_score;
                                 return a->id < b->id;
                             });
        }
    } else {
        // The text is used twice: for the whole library words in it and, passed on as partial
        // text, for matches inside tags, synonyms and titles. Filtering by feed afterwards keeps
        // the ranked order.
        const QStringList words = m_reaction_ranker.keywords(q);
        for (const ReactionRanker::Hit &hit :
             m_reaction_ranker.rank(words, skin, skins, q, ReactionRanker::named_skin(q))) {
            if (in_feed(*hit.entry))
                chosen.append(hit.entry);
        }
    }

    Json items = Json::array();
    // A metadata request still does the whole selection, so "total" is right although "items" is
    // empty.
    if (!metadata_only) {
        // With 20 matches and a limit of 8, offset 8 gives the entries 8 to 15 and offset 16 the
        // last four. An offset past the end gives no items but the same total.
        for (qint64 i = offset; i < chosen.size() && i < offset + limit; ++i) {
            items.push_back(reaction_item(*chosen[qsizetype(i)], grants));
        }
    }
    // Offset and limit are sent back as applied, after defaults and caps, so the client can page
    // on from them.
    Json body = {{"items", items}, {"total", chosen.size()}, {"offset", offset}, {"limit", limit}};
    if (!feed.isEmpty()) {
        body["title"] = release ? ustr(release->title) : "";
        body["release_id"] = release ? ustr(release->id) : "";
    }
    return HttpReply::json(200, body);
}

HttpReply ReactionService::search(const QUrlQuery &query) const {
    const QString q = text_param(query, QStringLiteral("q"), MAX_QUERY_CHARS);
    // 60 is both the default and the cap.
    const qint64 limit = std::max<qint64>(1, number_param(query, QStringLiteral("limit"), 60, 60));
    QString mode = text_param(query, QStringLiteral("mode"), 16).toLower();
    if (mode.isEmpty())
        mode = QStringLiteral("hybrid");
    // The mode is checked even when there is no text to search. Of the four, only "keyword"
    // changes the ranking; the other three run the same search, and the answer repeats the mode
    // asked for.
    if (mode != QLatin1String("hybrid") && mode != QLatin1String("keyword") &&
        mode != QLatin1String("semantic") && mode != QLatin1String("reaction"))
        throw UserError(400, QStringLiteral("不支持的搜索方式"));
    const QString skin = skin_param(query);
    Json results = Json::array();
    // An empty text finds nothing here, whereas the picker then lists all that fits its filters.
    if (!q.isEmpty()) {
        // "keyword" takes only whole words of the library; the others also partial ones.
        const QString partial = mode == QLatin1String("keyword") ? QString() : q;
        const auto hits =
            m_state_ranker.rank(m_state_ranker.keywords(q), skin, ReactionRanker::Skins::SkinOrPair, partial,
                                ReactionRanker::named_skin(q));
        for (const ReactionRanker::Hit &hit : hits) {
            // The hits come best first, so stopping at the limit drops the lowest ranked.
            if (results.size() >= size_t(limit))
                break;
            results.push_back({{"client_meme_id", ustr(hit.entry->id)},
                               {"id", ustr(hit.entry->id)},
                               {"skin", ustr(hit.entry->skin)},
                               {"file_path", ustr(hit.entry->file)},
                               {"duration_ms", hit.entry->duration_ms},
                               {"score", hit.score}});
        }
    }
    return HttpReply::json(200, Json{{"results", results}, {"mode", ustr(mode)}});
}

HttpReply ReactionService::parse_message(const QHttpServerRequest &request) const {
    const Json body = object_body(request);
    const Json &message = json_member(body, "message");
    if (!message.is_string())
        throw UserError(400, QStringLiteral("消息内容无效"));
    const QString text = qstr(message.get<std::string>());
    // Blankness is judged on the trimmed text but the length on the text as sent, so surrounding
    // white space counts towards the cap.
    if (text.trimmed().isEmpty() || text.size() > MAX_MESSAGE_CHARS)
        throw UserError(400, QStringLiteral("消息内容无效"));
    QStringList words = m_reaction_ranker.keywords(text);
    // The words come longest first, so the shortest are dropped. reaction_search takes no more
    // than 16 either.
    if (words.size() > 16)
        words = words.mid(0, 16);
    // reaction_search reads these members by name when the client sends them back, so names and
    // meanings must stay the same in both. The normalised text, cut to 200 characters, is its
    // fallback when no keyword is usable.
    Json query = {{"text", ustr(ReactionRanker::normalize(text).left(200))},
                  {"keywords", string_list(words)},
                  {"skin", ustr(skin_of_role(json_member(body, "sender")))},
                  {"partner_skin", ustr(skin_of_role(json_member(body, "partner")))},
                  {"named_skin", ustr(ReactionRanker::named_skin(text))}};
    Json answer = {{"query", query}, {"trace_id", ustr(trace_id_of(json_member(body, "trace_id")))}};
    // An id that is malformed or no string is left out of the answer without failing the request.
    const Json &message_id = json_member(body, "message_id");
    if (message_id.is_string() && ReactionLibrary::is_valid_id(qstr(message_id.get<std::string>())))
        answer["message_id"] = message_id;
    return HttpReply::json(200, answer);
}

HttpReply ReactionService::reaction_search(const QHttpServerRequest &request) const {
    const Json body = object_body(request);
    const Json &query = json_member(body, "query");
    if (!query.is_object())
        throw UserError(400, QStringLiteral("缺少搜索条件"));
    // A null limit keeps 3, an integer is forced into the range, so 0 becomes 1, and a fraction or
    // a text is refused.
    qint64 limit = 3;
    const Json &asked = json_member(body, "limit");
    if (asked.is_number_integer())
        limit = std::clamp<qint64>(asked.get<qint64>(), 1, MAX_SEARCH_RESULTS);
    else if (!asked.is_null())
        throw UserError(400, QStringLiteral("参数 limit 需要是整数"));

    // The query comes back from the client, so it is read like any other input: only texts,
    // only a few, only short ones; a query without usable words is read from its text again.
    QStringList words;
    const Json &keywords = json_member(query, "keywords");
    if (keywords.is_array()) {
        for (const Json &word : keywords) {
            if (words.size() >= 16)
                break;
            // The size is in UTF-8 bytes, so 128 allows about 42 Chinese characters of three bytes
            // each. Longer words are skipped without an error. The rest are normalised because the
            // ranker compares them with normalised tags and synonyms.
            if (word.is_string() && word.get<std::string>().size() <= 128)
                words.append(ReactionRanker::normalize(qstr(word.get<std::string>())));
        }
    }
    const Json &text = json_member(query, "text");
    // This size is in bytes as well, hence the factor of four on a cap counted in characters.
    if (words.isEmpty() && text.is_string() &&
        text.get<std::string>().size() <= size_t(MAX_MESSAGE_CHARS) * 4)
        words = m_reaction_ranker.keywords(qstr(text.get<std::string>()));
    const QString skin = skin_of_role(json_member(query, "skin"));
    const QString named = json_member(query, "named_skin").is_string()
                              ? skin_of_role(json_member(query, "named_skin"))
                              : QString();

    // At most `limit` reactions in all, each one once: the sender's character (whose pet shows
    // the answer) and the pair first; the partner's only fill what room is left, so that a
    // client showing the other pet may still find its own among them.
    const QString partner = skin_of_role(json_member(query, "partner_skin"));
    // The order of this list is the order of preference. "brown" with partner "white" gives two
    // rounds; equal skins give one. Without a skin of the sender there is a single round with the
    // empty skin, and the partner is not considered.
    QStringList skins{skin};
    if (!skin.isEmpty() && !partner.isEmpty() && partner != skin)
        skins.append(partner);
    Json results = Json::array();
    QSet<QString> taken;
    for (const QString &wanted : skins) {
        if (words.isEmpty())
            break;
        for (const ReactionRanker::Hit &hit :
             m_reaction_ranker.rank(words, wanted, ReactionRanker::Skins::SkinOrPair, {}, named)) {
            // This leaves only the inner loop. A second round then stops at its first hit, because
            // the limit is already reached.
            if (qint64(results.size()) >= limit)
                break;
            // A pair reaction fits both characters and can turn up in both rounds. With a limit of
            // 3 and two hits in the first round, one of them a pair, the second round passes over
            // that pair and adds one new reaction.
            if (taken.contains(hit.entry->id))
                continue;
            taken.insert(hit.entry->id);
            Json item = reaction_item(*hit.entry, true);
            // Scores fall within a round but not across the whole list: a partner's reaction comes
            // after the sender's even with a higher score.
            item["score"] = hit.score;
            results.push_back(item);
        }
    }
    Json answer = {{"results", results}};
    const Json &trace = json_member(body, "trace_id");
    if (trace.is_string() && ReactionLibrary::is_valid_id(qstr(trace.get<std::string>())))
        answer["trace_id"] = trace;
    return HttpReply::json(200, answer);
}

HttpReply ReactionService::grant(const QString &id) const {
    // A malformed id is answered 400 and a well-formed but unknown one 404. A known one gets the
    // same item as in the manifest, with an address signed now, so a client can renew a single
    // address without fetching the whole list.
    if (!ReactionLibrary::is_valid_id(id))
        return HttpReply::detail(400, QStringLiteral("表情 ID 无效"));
    const ReactionEntry *entry = m_library.reaction(id);
    if (!entry)
        return HttpReply::detail(404, QStringLiteral("这个表情不存在"));
    return HttpReply::json(200, reaction_item(*entry, true));
}

// Serves the bytes from memory, for state items and reactions alike. A null entry is the callers'
// way to say that the id was malformed or unknown.
HttpReply ReactionService::raw_asset(const ReactionEntry *entry) const {
    if (!entry)
        return HttpReply::detail(404, QStringLiteral("这个表情不存在"));
    return HttpReply{200, "image/webp", m_library.bytes_of(*entry), {}, false};
}

} // namespace lintor::server
