/*
 * Keeps accounts in the database, pairs them into conversations and builds the JSON that describes
 * them to clients. Reads go through find() and find_login(), which share one column list and one
 * row reader; writes are direct UPDATE or INSERT statements, so an Account already read stays a
 * snapshot and has to be read again to show a change. Registration runs check_new(), then the
 * hash, then insert(). Pairing runs create_invitation(), then accept_invitation(), which ends in
 * pair(). The JSON builders add the partner's side and take pictures from an in-memory cache keyed
 * by avatar id.
 */
#include "server/account_store.h"

#include "common/avatar_presets.h"
#include "common/protocol.h"
#include "server/credentials.h"
#include "server/reaction_avatar.h"
#include "server/user_error.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace lintor::server {
namespace {

// read_account() reads these columns by position, so a column added, removed or moved here has to
// change there too.
constexpr const char *ACCOUNT_COLUMNS =
    "id, login, role, conversation_id, status_code, avatar_id, state_gifs, custom_statuses";

// Text that does not parse, or parses to something other than an object (such as "[1]"), becomes
// an empty object, so code that looks up keys in the result needs no check of its own.
Json json_object_from(const QString &text) {
    std::optional<Json> value = parse_json(text);
    return value && value->is_object() ? *value : Json::object();
}

// Expects a row selected with ACCOUNT_COLUMNS and already stepped to by next(). A NULL
// conversation leaves the optional absent, which is how the rest of the store recognises an
// unpaired account.
Account read_account(const Statement &row) {
    Account account;
    account.id = row.integer(0);
    account.login = row.text(1);
    account.role = row.text(2);
    if (!row.is_null(3))
        account.conversation_id = row.integer(3);
    account.status_code = row.text(4);
    account.avatar_id = row.text(5);
    account.state_animations = json_object_from(row.text(6));
    account.custom_statuses = json_object_from(row.text(7));
    return account;
}

Json nullable_text(const QString &text) {
    return text.isEmpty() ? Json() : Json(ustr(text));
}

// A limit on entries, not on bytes: when 64 pictures are held, the next new one empties the whole
// cache first and it fills again on demand.
constexpr qsizetype MAX_CACHED_AVATARS = 64;

// Invitations expire by this count of whole seconds, so that SQL can compare expiry times as plain
// numbers; the created_at columns hold text from utc_now_iso() instead.
qint64 now_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

AccountStore::AccountStore(const Database &db, QString asset_dir, const ReactionLibrary &reactions)
    : m_db(db), m_asset_dir(std::move(asset_dir)), m_reactions(reactions) {}

// Rules are tried in order and the first one broken is reported, so one call names one problem
// even if the login breaks several.
QString AccountStore::login_problem(const QString &login) {
    // Login names also name the client's cache folders; this set keeps them folder-safe as is.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.@+-]*$"));
    if (login.isEmpty())
        return QStringLiteral("请填写账号名");
    // The pattern also accepts an empty string; that case has its own message above.
    if (!allowed.match(login).hasMatch())
        return QStringLiteral("账号名只能使用字母、数字和 _ . @ + -");
    if (login.size() < 3 || login.size() > 32)
        return QStringLiteral("账号名需为 3 到 32 个字符，现在是 %1 个").arg(login.size());
    // Narrower than the character set above: ".bob" and "-bob" consist of allowed characters but
    // are refused here, while "_bob" passes.
    const QChar first = login.front();
    if (!(first.isLetterOrNumber() || first == QChar('_')))
        return QStringLiteral("账号名需以字母、数字或 _ 开头");
    if (login.endsWith(QChar('.')))
        return QStringLiteral("账号名不能以 . 结尾");
    return {};
}

QString AccountStore::password_problem(const QString &password) {
    if (password.isEmpty())
        return QStringLiteral("请填写密码");
    // Counts Unicode code points, not the UTF-16 units of size(). Eight emoji outside the basic
    // plane have a size() of 16 but count as 8, and the number in the message is the one a user
    // would expect.
    const qsizetype length = password.toUcs4().size();
    if (length < 8 || length > 128)
        return QStringLiteral("密码需为 8 到 128 个字符，现在是 %1 个").arg(length);
    return {};
}

bool AccountStore::is_valid_login(const QString &login) {
    return login_problem(login).isEmpty();
}

bool AccountStore::is_valid_role(const QString &role) {
    return role == QLatin1String("brown") || role == QLatin1String("white");
}

// The checks come first, so the deliberately costly hash is not spent on a request that will be
// refused.
qint64 AccountStore::create(const QString &login, const QString &password, const QString &role) {
    check_new(login, password, role);
    return insert(login, Credentials::hash_password(password), role);
}

// Returns normally when the account may be created and throws at the first problem: 400 for a
// field that breaks a rule, 409 for a name in use. The database is asked last, after the checks
// that need only the arguments.
void AccountStore::check_new(const QString &login, const QString &password, const QString &role) const {
    if (const QString problem = login_problem(login); !problem.isEmpty())
        throw UserError(400, problem);
    if (const QString problem = password_problem(password); !problem.isEmpty())
        throw UserError(400, problem);
    if (!is_valid_role(role))
        throw UserError(400, QStringLiteral("请选择角色"));
    if (find_login(login))
        throw UserError(409, QStringLiteral("该账号名已被注册"));
}

// Stores the hash as given and checks nothing but the name, so login, password and role must have
// passed check_new() before. The name is looked up again because another registration may have
// taken it while the hash was being made.
qint64 AccountStore::insert(const QString &login, const QString &hash, const QString &role) {
    if (find_login(login))
        throw UserError(409, QStringLiteral("该账号名已被注册"));
    Statement insert =
        m_db.prepare("INSERT INTO accounts (login, password_hash, role, created_at) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, login).bind(2, hash).bind(3, role).bind(4, utc_now_iso()).run();
    // Has to be read before anything else inserts on this connection, or it would give the id of
    // that other row.
    return m_db.last_insert_id();
}

std::optional<Account> AccountStore::find(qint64 id) const {
    // The joined string is a temporary that lives until the end of this full expression, which
    // keeps the c_str() pointer valid for the whole prepare() call. Storing the pointer in a
    // variable first would leave it dangling.
    Statement query =
        m_db.prepare((std::string("SELECT ") + ACCOUNT_COLUMNS + " FROM accounts WHERE id = ?1").c_str());
    query.bind(1, id);
    if (!query.next())
        return std::nullopt;
    return read_account(query);
}

std::optional<Account> AccountStore::find_login(const QString &login) const {
    Statement query =
        m_db.prepare((std::string("SELECT ") + ACCOUNT_COLUMNS + " FROM accounts WHERE login = ?1").c_str());
    query.bind(1, login);
    if (!query.next())
        return std::nullopt;
    return read_account(query);
}

std::optional<qint64> AccountStore::authenticate(const QString &login, const QString &password) const {
    Statement query = m_db.prepare("SELECT id, password_hash FROM accounts WHERE login = ?1");
    query.bind(1, login);
    if (!query.next()) {
        // Spend the same time on an unknown name, so timing does not tell which names exist.
        Credentials::verify_password(password, QStringLiteral("scrypt$16384$8$1$00$") + QString(64, '0'));
        return std::nullopt;
    }
    const qint64 id = query.integer(0);
    // A wrong password returns the same empty result as an unknown name, so the caller cannot tell
    // the two apart either.
    if (!Credentials::verify_password(password, query.text(1)))
        return std::nullopt;
    return id;
}

// The missing id is what marks an unknown name here. A caller should run the hash check before
// acting on it, since returning early would bring back the time difference the substitute hash
// evens out.
AccountStore::StoredPassword AccountStore::stored_password(const QString &login) const {
    Statement query = m_db.prepare("SELECT id, password_hash FROM accounts WHERE login = ?1");
    query.bind(1, login);
    if (!query.next())
        return {std::nullopt, QStringLiteral("scrypt$16384$8$1$00$") + QString(64, '0')};
    return {query.integer(0), query.text(1)};
}

// An id without an account gives an empty string, unlike the overload by login, which fills in a
// substitute hash.
QString AccountStore::stored_password(qint64 account_id) const {
    Statement query = m_db.prepare("SELECT password_hash FROM accounts WHERE id = ?1");
    query.bind(1, account_id);
    return query.next() ? query.text(0) : QString();
}

bool AccountStore::check_password(qint64 account_id, const QString &password) const {
    Statement query = m_db.prepare("SELECT password_hash FROM accounts WHERE id = ?1");
    query.bind(1, account_id);
    return query.next() && Credentials::verify_password(password, query.text(0));
}

// Takes the first member whose id differs from the account's own, which is the partner because
// pair() puts two accounts into a conversation. Uses the conversation id in the given snapshot, so
// a stale Account can give a stale answer.
std::optional<Account> AccountStore::partner(const Account &account) const {
    if (!account.conversation_id)
        return std::nullopt;
    for (qint64 id : members(*account.conversation_id)) {
        if (id != account.id)
            return find(id);
    }
    return std::nullopt;
}

QList<qint64> AccountStore::members(qint64 conversation_id) const {
    QList<qint64> ids;
    Statement query = m_db.prepare("SELECT id FROM accounts WHERE conversation_id = ?1 ORDER BY id");
    query.bind(1, conversation_id);
    while (query.next())
        ids.append(query.integer(0));
    return ids;
}

// Checks and writes share one transaction, so the state that was checked is the state that gets
// changed. Each refusal throws before commit().
qint64 AccountStore::pair(qint64 first, qint64 second) {
    Database::Transaction transaction(m_db);
    const std::optional<Account> a = find(first);
    const std::optional<Account> b = find(second);
    if (!a || !b)
        throw UserError(404, QStringLiteral("账号不存在"));
    // Tested before the roles: an account has the same role as itself, so a self-pairing would
    // otherwise be reported as a role conflict.
    if (a->id == b->id)
        throw UserError(400, QStringLiteral("不能和自己绑定哦"));
    if (a->conversation_id || b->conversation_id)
        throw UserError(409, QStringLiteral("其中一方已经绑定了另一半"));
    if (a->role == b->role)
        throw UserError(409, QStringLiteral("你们选了同一个角色，请一方先在账号页换成另一个角色"));
    m_db.prepare("INSERT INTO conversations (created_at) VALUES (?1)").bind(1, utc_now_iso()).run();
    // Read straight after the INSERT, while the last inserted row is still the new conversation.
    const qint64 conversation = m_db.last_insert_id();
    Statement update = m_db.prepare("UPDATE accounts SET conversation_id = ?1 WHERE id IN (?2, ?3)");
    update.bind(1, conversation).bind(2, a->id).bind(3, b->id).run();
    // Both sides' invitations go, the one just used included. A code left behind could pair its
    // owner again after an unpair() within its lifetime.
    m_db.prepare("DELETE FROM invitations WHERE account_id IN (?1, ?2)").bind(1, a->id).bind(2, b->id).run();
    transaction.commit();
    return conversation;
}

QList<qint64> AccountStore::unpair(qint64 account_id) {
    Database::Transaction transaction(m_db);
    const std::optional<Account> account = find(account_id);
    if (!account)
        throw UserError(404, QStringLiteral("账号不存在"));
    if (!account->conversation_id)
        throw UserError(409, QStringLiteral("你还没有绑定另一半"));
    // Must be read before the UPDATE, which clears the very column members() searches by;
    // afterwards the list would be empty.
    const QList<qint64> ids = members(*account->conversation_id);
    // The conversation and its messages stay; nobody is a member any more, so nothing of it is
    // delivered again, and a new pairing starts a new conversation.
    m_db.prepare("UPDATE accounts SET conversation_id = NULL WHERE conversation_id = ?1")
        .bind(1, *account->conversation_id)
        .run();
    transaction.commit();
    return ids;
}

QString AccountStore::create_invitation(qint64 account_id, qint64 lifetime_seconds) {
    const std::optional<Account> account = find(account_id);
    if (!account)
        throw UserError(404, QStringLiteral("账号不存在"));
    if (account->conversation_id)
        throw UserError(409, QStringLiteral("你已经绑定了另一半"));
    // The plain code exists only in this return value. The table gets its digest, so a code cannot
    // be shown again later, only replaced by a new one.
    const QString code = Credentials::random_code(8);
    // The conflict on account_id turns a second invitation into an update of the first row. The
    // old digest is overwritten, so the older code stops matching at once.
    Statement upsert =
        m_db.prepare("INSERT INTO invitations (code_digest, account_id, expires_at) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT(account_id) DO UPDATE SET code_digest = excluded.code_digest, "
                     "expires_at = excluded.expires_at");
    // With a lifetime of 600 at second 1000, expires_at is 1600: the code is accepted at 1599 and
    // refused at 1600, as the lookup asks for a strictly later expiry.
    upsert.bind(1, Credentials::digest(code))
        .bind(2, account_id)
        .bind(3, now_seconds() + lifetime_seconds)
        .run();
    return code;
}

qint64 AccountStore::accept_invitation(qint64 account_id, const QString &code) {
    // Forgives how a code is typed: " ab-cd ef" becomes "ABCDEF". The digest stored by
    // create_invitation() is of the code as issued, so random_code() has to issue upper case
    // without spaces or hyphens for the two to match.
    const QString normalized = code.trimmed().toUpper().remove(QChar(' ')).remove(QChar('-'));
    std::optional<qint64> inviter;
    {
        // The inner block ends this SELECT before pair() opens its transaction and deletes from
        // the same table.
        Statement query =
            m_db.prepare("SELECT account_id FROM invitations WHERE code_digest = ?1 AND expires_at > ?2");
        query.bind(1, Credentials::digest(normalized)).bind(2, now_seconds());
        if (!normalized.isEmpty() && query.next())
            inviter = query.integer(0);
    }
    if (!inviter)
        throw UserError(400, QStringLiteral("邀请码无效或已过期"));
    // pair() repeats the checks on both accounts, so using one's own code, or a code whose owner
    // has paired meanwhile, is refused there.
    return pair(*inviter, account_id);
}

// Allowed only while unpaired, because pair() admits two accounts of different roles and a later
// change could leave both with the same one.
void AccountStore::set_role(qint64 account_id, const QString &role) {
    if (!is_valid_role(role))
        throw UserError(400, QStringLiteral("请选择角色"));
    const std::optional<Account> account = find(account_id);
    if (!account)
        throw UserError(404, QStringLiteral("账号不存在"));
    if (account->conversation_id)
        throw UserError(409, QStringLiteral("绑定后不能再更换角色"));
    // A preset avatar of the other role no longer fits, and neither do built-in animation picks.
    m_db.prepare("UPDATE accounts SET role = ?1, avatar_id = NULL, state_gifs = '{}' WHERE id = ?2")
        .bind(1, role)
        .bind(2, account_id)
        .run();
}

// Stores the code unchecked; ApiService::status() validates it before calling. An empty code is
// written as NULL, and an unknown account id updates no row without an error.
void AccountStore::set_status(qint64 account_id, const QString &code) {
    Statement update = m_db.prepare("UPDATE accounts SET status_code = ?1 WHERE id = ?2");
    if (code.isEmpty())
        update.bind_null(1);
    else
        update.bind(1, code);
    update.bind(2, account_id).run();
}

void AccountStore::set_avatar(qint64 account_id, const QString &avatar_id) {
    Statement update = m_db.prepare("UPDATE accounts SET avatar_id = ?1 WHERE id = ?2");
    if (avatar_id.isEmpty())
        update.bind_null(1);
    else
        update.bind(1, avatar_id);
    update.bind(2, account_id).run();
}

// Replaces both stored objects as a whole, so the caller passes the complete sets and not just the
// entries that changed.
void AccountStore::set_appearance(qint64 account_id, const Json &state_animations,
                                  const Json &custom_statuses) {
    m_db.prepare("UPDATE accounts SET state_gifs = ?1, custom_statuses = ?2 WHERE id = ?3")
        .bind(1, dump_json_qstring(state_animations))
        .bind(2, dump_json_qstring(custom_statuses))
        .bind(3, account_id)
        .run();
}

// avatar_value() and ApiService::avatar() recognise this prefix and cut off its five characters,
// so a change to it has to be made in all three.
QString AccountStore::reaction_avatar_id(const QString &reaction_id) {
    return QStringLiteral("meme:") + reaction_id;
}

// The cache key is the avatar id, not the account, so accounts with the same avatar share one
// entry. The method reads just avatar_id, which lets a caller pass an Account with a choice that
// is not stored yet.
Json AccountStore::avatar_value(const Account &account) const {
    const QString &id = account.avatar_id;
    if (id.isEmpty())
        return nullptr;
    auto cached = m_avatar_cache.constFind(id);
    if (cached == m_avatar_cache.cend()) {
        QByteArray bytes;
        if (id.startsWith(QLatin1String("meme:"))) {
            // The library is checked when it loads and never changes while the server runs, so
            // one picture per reaction serves every later record.
            if (const ReactionEntry *entry = m_reactions.reaction(id.mid(5)))
                bytes = reaction_avatar_png(m_reactions.bytes_of(*entry));
        } else if (AvatarPresets::contains(id)) {
            QFile file(m_asset_dir + QStringLiteral("/avatars/") + AvatarPresets::file_name(id));
            bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        } else {
            return nullptr;
        }
        // Each account can pick another reaction at every request; the pictures kept stay few.
        if (m_avatar_cache.size() >= MAX_CACHED_AVATARS)
            m_avatar_cache.clear();
        // insert() returns an iterator to the new entry, replacing the one that clear() may have
        // invalidated, so the return below serves a cache hit and a miss alike.
        cached = m_avatar_cache.insert(id, QString::fromLatin1(bytes.toBase64()));
    }
    // A picture that could not be had is an empty string here and goes out as null.
    return nullable_text(*cached);
}

Json AccountStore::record(const Account &account) const {
    // Looked up once for all the partner fields. For an unpaired account it is absent, and those
    // fields stay present in the record as null or, for the two maps, as an empty object.
    const std::optional<Account> other = partner(account);
    Json record = Json::object();
    record["id"] = account.id;
    record["account"] = ustr(account.login);
    record["conversation_id"] = account.conversation_id ? Json(*account.conversation_id) : Json();
    record["own_role"] = ustr(account.role);
    record["partner_role"] = other ? Json(ustr(other->role)) : Json();
    record["own_status"] = nullable_text(account.status_code);
    record["partner_status"] = other ? nullable_text(other->status_code) : Json();
    record["own_state_gifs"] = account.state_animations;
    record["partner_state_gifs"] = other ? other->state_animations : Json::object();
    record["own_custom_statuses"] = account.custom_statuses;
    record["partner_custom_statuses"] = other ? other->custom_statuses : Json::object();
    record["own_avatar"] = avatar_value(account);
    record["partner_avatar"] = other ? avatar_value(*other) : Json();
    record["partner_id"] = other ? Json(other->id) : Json();
    record["partner_account"] = other ? Json(ustr(other->login)) : Json();
    return record;
}

// Covers a single account without looking up a partner, so the state of a pair takes one call for
// each member.
Json AccountStore::user_state(const Account &account) const {
    return Json{{"user_id", account.id},
                {"status_code", nullable_text(account.status_code)},
                {"state_gifs", account.state_animations},
                {"custom_statuses", account.custom_statuses},
                {"avatar", avatar_value(account)}};
}

} // namespace lintor::server
