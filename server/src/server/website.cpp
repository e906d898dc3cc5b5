/*
 * Serves the account website: sign-in, registration, pairing by invitation, unpairing and the
 * hand-off of a login to the desktop program. handle() copies what it needs from the request into
 * a Visit, checks cookies and the form token, and passes the Visit to route(), which picks the
 * page or form handler. Most handlers answer at once; those that need a password hashed or checked
 * go through after_job(), which answers later from a copy of the Visit. Both ways end in
 * finished(), which adds the cookies and security headers. Attempt limiters for passwords and
 * invitation codes are shared by all visits.
 */
#include "server/website.h"

#include "common/desktop_nonce.h"
#include "server/credentials.h"
#include "server/html_page.h"
#include "server/password_jobs.h"
#include "server/realtime_hub.h"
#include "server/request_util.h"
#include "server/site_assets.h"
#include "server/user_error.h"

#include <QUrl>

namespace lintor::server {
namespace {

using Method = QHttpServerRequest::Method;

// The session cookie says who is signed in. The form cookie exists even for visitors who are not,
// so that login and registration forms can carry a token tied to the browser.
const QByteArray SESSION_COOKIE = "kezu_session";
const QByteArray FORM_COOKIE = "kezu_form";
// In seconds. The text in invite_page() promises 24 hours, so the two have to change together.
constexpr qint64 INVITATION_LIFETIME = 24 * 3600;
// Larger posts get a 413 in handle() before their body is parsed as a form.
constexpr int MAX_FORM_BYTES = 16 * 1024;
// Counts the path and query of a "back" link; a longer one falls back to the start page.
constexpr int MAX_BACK_TARGET_CHARS = 512;

// Password checks: five tries per login name and twenty per address before the first lockout of
// a second; every further failure doubles it, up to a quarter of an hour. An address is allowed
// more, since a household shares one. Invitation codes alike, per account and per address.
constexpr AttemptLimiter::Policy PER_NAME{5, 1000, 15 * 60 * 1000, 3600 * 1000, 65536};
constexpr AttemptLimiter::Policy PER_ADDRESS{20, 1000, 15 * 60 * 1000, 3600 * 1000, 65536};

const QString BUSY = QStringLiteral("现在登录和注册的人太多，服务器正忙，请稍后再试");

QString too_many_passwords(qint64 wait_ms) {
    return QStringLiteral("尝试次数太多，为保护账号安全，%1").arg(AttemptLimiter::retry_text(wait_ms));
}

QString too_many_codes(qint64 wait_ms) {
    return QStringLiteral("邀请码输错次数太多，%1").arg(AttemptLimiter::retry_text(wait_ms));
}

// A page turned into a refusal: 429 with the wait, or 503 when the password jobs are busy.
HttpReply refused_for(HttpReply reply, qint64 wait_ms) {
    // Replaces the page's own status and rounds the wait up to whole seconds: 1500 ms gives 2, and
    // 1 ms gives 1. Rounding down would invite a retry that is still refused.
    reply.status = 429;
    return reply.with_header("Retry-After", QByteArray::number((wait_ms + 999) / 1000));
}

HttpReply busy(HttpReply reply) {
    reply.status = 503;
    return reply.with_header("Retry-After", "1");
}

// Only the site's own files; forms post only here; no page may frame ours. The one frame our
// pages make is the hand-off's kezu:// link.
const QByteArray CONTENT_SECURITY_POLICY =
    "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self'; frame-src kezu:; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// Form targets answer a GET (a reload, a typed address) with the page their form is on.
const QList<QPair<QString, QString>> FORM_PAGES = {
    {QStringLiteral("/login/desktop"), QStringLiteral("/login/")},
    {QStringLiteral("/account/role"), QStringLiteral("/account/")},
    {QStringLiteral("/invite/create"), QStringLiteral("/invite/")},
    {QStringLiteral("/invite/accept"), QStringLiteral("/invite/")},
    {QStringLiteral("/logout/"), QStringLiteral("/account/")},
};

// Pages that a "back" link may lead to. Form targets count too, since a page shown in answer to a
// post has the target as its address, and a GET of it redirects to the proper page.
bool is_site_page(const QString &path) {
    static const QStringList pages = {QStringLiteral("/login/"), QStringLiteral("/register/"),
                                      QStringLiteral("/account/"), QStringLiteral("/invite/"),
                                      QStringLiteral("/account/unpair")};
    if (pages.contains(path))
        return true;
    for (const auto &[target, page] : FORM_PAGES) {
        if (target == path)
            return true;
    }
    return false;
}

QString role_name(const QString &role) {
    // Every value other than "white" reads as the brown role, so an unknown role still gets a
    // name.
    return role == QLatin1String("white") ? QStringLiteral("一二（白）") : QStringLiteral("布布（棕）");
}

// Escapes its text, so callers pass plain text. An empty text gives no box, which lets the pages
// insert the result unconditionally.
QString error_box(const QString &text) {
    return text.isEmpty()
               ? QString()
               : QStringLiteral("<p class=\"error\" role=\"alert\">%1</p>").arg(HtmlPage::escape(text));
}

QString notice_box(const QString &text) {
    return text.isEmpty() ? QString()
                          : QStringLiteral("<p class=\"notice\">%1</p>").arg(HtmlPage::escape(text));
}

// Nothing is preselected when `checked` is neither role, as on a first visit to the registration
// page.
QString role_choice(const QString &checked) {
    QString html = QStringLiteral("<div class=\"roles\">");
    for (const QString &role : {QStringLiteral("brown"), QStringLiteral("white")}) {
        html += QStringLiteral("<label><input type=\"radio\" name=\"role\" value=\"%1\"%2>%3</label>")
                    .arg(role, role == checked ? QStringLiteral(" checked") : QString(), role_name(role));
    }
    return html + QStringLiteral("</div>");
}

// Over https the browser keeps the cookies off plain http, where anyone on the way could read them.
QByteArray cookie_header(const QByteArray &name, const QString &value, bool secure, bool remove = false) {
    // HttpOnly hides the cookie from scripts, and SameSite=Lax keeps it off posts that come from
    // other sites. Without Max-Age it lasts for the browser session. Removal uses the same name
    // and path, otherwise the browser would keep the old cookie.
    QByteArray header = name + '=' + value.toUtf8() + "; Path=/; HttpOnly; SameSite=Lax";
    if (secure)
        header += "; Secure";
    if (remove)
        header += "; Max-Age=0";
    return header;
}

} // namespace

// What a page needs of its request, copied: a deferred answer outlives the request object.
struct Website::Visit {
    bool is_post = false;
    QString path;
    QByteArray host;
    QByteArray referer;
    QString address; // the peer's address, the key of the per-address limits
    QUrlQuery form;
    QString form_cookie;
    bool fresh_form_cookie = false;
    QString session_token;
    std::optional<Account> account;
    // Either "desktop" or empty; handle() drops any other value.
    QString source;
    QString instance;
    // Kept apart from `instance` because the parameter may be present but empty, and then it still
    // travels along in links and forms.
    bool has_instance = false;
    // The digest of the opening desktop's secret (DesktopNonce), carried through every page and
    // form of the visit to the hand-off, which binds the grant to it; empty when none was given.
    QString desktop_nonce;
    // Complete Set-Cookie values collected on the way; finished() sends each as a header of its
    // own.
    QList<QByteArray> cookies;

    // The method of the original request, which stays true when a form handler shows an ordinary
    // page as its answer.
    bool post() const { return is_post; }
    // The session a form token is made for and checked against: none while signed out.
    QString form_session() const { return account ? session_token : QString(); }
    // Looks in the posted form for a POST and in the address for a GET, as handle() filled `form`.
    // A missing key gives an empty string.
    QString value(const QString &key) const { return form.queryItemValue(key, QUrl::FullyDecoded); }

    // "?source=desktop&instance=ID" as the page was opened (plus `extra`), for links and redirects.
    QString query(const QString &extra = {}) const {
        QUrlQuery query;
        if (!source.isEmpty())
            query.addQueryItem(QStringLiteral("source"), source);
        // addQueryItem() expects text that is already percent-encoded. Without encoding, an
        // instance of "a%41" would read back as "aA"; encoded as "a%2541" it comes back unchanged.
        if (has_instance)
            query.addQueryItem(QStringLiteral("instance"),
                               QString::fromLatin1(QUrl::toPercentEncoding(instance)));
        if (!desktop_nonce.isEmpty())
            query.addQueryItem(QStringLiteral("desktop_nonce"), desktop_nonce);
        QString text = query.toString(QUrl::FullyEncoded);
        // `extra` is appended as it is, so it must already be encoded, like "welcome=new". The
        // result starts with "?" or is empty, so it can follow any path directly.
        if (!extra.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral("&")) + extra;
        return text.isEmpty() ? QString() : QStringLiteral("?") + text;
    }
};

// Passwords and invitation codes have separate limiters, so mistyped codes never delay a login.
// All four limiters and the form guard use the same clock.
Website::Website(AccountStore &accounts, SessionStore &sessions, RealtimeHub &hub, const Database &db,
                 PasswordJobs &passwords, std::function<qint64()> clock, qint64 grant_lifetime_seconds,
                 bool secure)
    : m_accounts(accounts), m_sessions(sessions), m_hub(hub), m_passwords(passwords), m_guard(db, clock),
      m_password_names(PER_NAME, clock), m_password_addresses(PER_ADDRESS, clock),
      m_invite_accounts(PER_NAME, clock), m_invite_addresses(PER_ADDRESS, clock),
      m_grant_lifetime(grant_lifetime_seconds), m_secure(secure) {}

// The grant and instance are percent-encoded, while desktop_nonce goes in as given: a caller must
// pass one that needs no encoding, which the digest test in handle() ensures. An empty instance or
// nonce leaves its parameter out.
QString Website::activation_link(const QString &grant, const QString &instance,
                                 const QString &desktop_nonce) {
    QString link =
        QStringLiteral("kezu://login?token=") + QString::fromLatin1(QUrl::toPercentEncoding(grant));
    if (!instance.isEmpty())
        link += QStringLiteral("&instance=") + QString::fromLatin1(QUrl::toPercentEncoding(instance));
    if (!desktop_nonce.isEmpty())
        link += QStringLiteral("&desktop_nonce=") + desktop_nonce;
    return link;
}

// The order of the checks matters. Method and size come before anything reads the form, site files
// before any cookie is made, and the session is looked up before the form token, because the token
// is bound to it. Only then does route() run.
HttpReply Website::handle(const QHttpServerRequest &request) {
    const Method method = request.method();
    const bool post = method == Method::Post;
    const bool too_large = post && request.body().size() > MAX_FORM_BYTES;
    Visit visit;
    visit.is_post = post;
    visit.path = request.url().path();
    visit.host = RequestUtil::header(request, "Host");
    visit.referer = RequestUtil::header(request, "Referer");
    visit.address = request.remoteAddress().toString();
    // A post carries its parameters in the body, so the desktop's source, instance and nonce
    // survive only because hidden_fields() repeats them in each form. For an oversized body the
    // address is used instead and the body stays unparsed.
    visit.form = post && !too_large ? RequestUtil::form(request) : QUrlQuery(request.url());

    // The lambda is called on the spot, so that each early return, refusals and site files
    // included, still passes through finished() below.
    HttpReply reply = [&] {
        if (!post && method != Method::Get && method != Method::Head)
            return error_page(visit, 405, QStringLiteral("出错了"), QStringLiteral("不支持的请求方法"));
        if (too_large)
            return error_page(visit, 413, QStringLiteral("出错了"), QStringLiteral("提交的内容太大"));
        // The site's own files set no cookie: they never race the page for the form cookie.
        if (const std::optional<SiteAssets::Asset> asset = SiteAssets::find(request.url().path());
            asset && !post)
            return HttpReply{200, asset->content_type, asset->body, {}, false};

        visit.source = visit.value(QStringLiteral("source")) == QLatin1String("desktop")
                           ? QStringLiteral("desktop")
                           : QString();
        visit.has_instance = visit.form.hasQueryItem(QStringLiteral("instance"));
        // Capped at 64 characters, since the value comes from the address and is repeated in
        // links, forms and the activation link.
        visit.instance = visit.value(QStringLiteral("instance")).left(64);
        // Only a digest's form passes: it lands in links and forms unescaped.
        if (const QString nonce = visit.value(QStringLiteral("desktop_nonce"));
            !visit.source.isEmpty() && DesktopNonce::is_digest(nonce))
            visit.desktop_nonce = nonce;
        visit.form_cookie = RequestUtil::cookie(request, FORM_COOKIE);
        // A missing or short cookie is replaced. The new one reaches the browser with this answer,
        // so forms on the page can already use tokens made for it.
        if (visit.form_cookie.size() < 32) {
            visit.form_cookie = FormGuard::new_cookie();
            visit.fresh_form_cookie = true;
            visit.cookies.append(cookie_header(FORM_COOKIE, visit.form_cookie, m_secure));
        }
        visit.session_token = RequestUtil::cookie(request, SESSION_COOKIE);
        // A token of an ended or unknown session leaves `account` empty, and the visit then counts
        // as signed out. The account is loaded anew for each request.
        if (const std::optional<qint64> id =
                m_sessions.account_for(visit.session_token, SessionStore::Kind::Web))
            visit.account = m_accounts.find(*id);

        if (post) {
            // A post that arrived without a usable form cookie cannot hold a matching token, so it
            // is refused without asking the guard. No form handler runs before this check has
            // passed.
            const FormGuard::Verdict verdict =
                visit.fresh_form_cookie ? FormGuard::Verdict::BadToken
                                        : m_guard.check(request, visit.form_cookie, visit.form_session(),
                                                        visit.value(QStringLiteral("form_token")));
            if (verdict == FormGuard::Verdict::OtherSite)
                return error_page(visit, 403, QStringLiteral("表单来自其他网站"),
                                  QStringLiteral("这个表单不是从 Kezu 官网的页面提交的，已拒绝"));
            if (verdict == FormGuard::Verdict::BadToken)
                return error_page(visit, 403, QStringLiteral("表单已过期"),
                                  QStringLiteral("表单已过期，请刷新页面后重试"));
        }
        // Handlers may simply throw a UserError for a refusal they don't show on their own page;
        // it becomes an error page with the error's status.
        try {
            return route(visit);
        } catch (const UserError &error) {
            return error_page(visit, error.status(), QStringLiteral("出错了"), error.detail());
        }
    }();
    // A deferred answer is finished by the job that makes it.
    return reply.later ? reply : finished(visit, std::move(reply));
}

// Runs once for each answer, as late as possible, because it sends the cookies collected in the
// Visit up to this point.
HttpReply Website::finished(const Visit &visit, HttpReply reply) const {
    for (const QByteArray &cookie : std::as_const(visit.cookies))
        reply.with_header("Set-Cookie", cookie);
    reply.with_header("X-Frame-Options", "DENY");
    if (m_secure)
        reply.with_header("Strict-Transport-Security", "max-age=31536000");
    // Our own pages name their origin in the Origin of their POSTs (and the Referer that the
    // "返回" of a refusal uses); other sites learn nothing.
    reply.with_header("Referrer-Policy", "same-origin");
    reply.with_header("Content-Security-Policy", CONTENT_SECURITY_POLICY);
    return reply;
}

// Starts a password job and returns a reply that is completed when the job calls its ready
// function. `start` runs before this method returns, so it may capture by reference; the callbacks
// it gives the job run later and must capture by value. The Website has to outlive its jobs,
// because the callback uses `this`.
HttpReply Website::after_job(Visit &visit, const std::function<bool(Ready)> &start, HttpReply busy_page) {
    // The listener hands over its callback as soon as handle() returns, long before a job ends.
    auto respond = std::make_shared<HttpReply::Respond>();
    // The caller's Visit is gone when the job ends, so the job works on this copy. It includes a
    // fresh form cookie, if one was made, and takes the cookies added later.
    auto later = std::make_shared<Visit>(visit);
    const bool started = start([this, respond, later](const Continue &build) {
        // `build` makes the page from the job's result, built() turns exceptions into error pages,
        // and finished() adds the headers that handle() skipped for this deferred reply.
        const HttpReply reply = finished(*later, built(*later, build));
        if (*respond)
            (*respond)(reply);
    });
    // The job was not accepted, so no callback will come. The page prepared by the caller is sent
    // at once as a 503, and handle() finishes it like any other.
    if (!started)
        return busy(std::move(busy_page));
    // `respond` is shared by both lambdas: this one fills it with the listener's callback, the
    // job's one calls it.
    return HttpReply::deferred([respond](HttpReply::Respond callback) { *respond = std::move(callback); });
}

HttpReply Website::built(Visit &visit, const Continue &build) {
    // Out of the request's own try: an exception must not leave the job's callback.
    try {
        return build(visit);
    } catch (const UserError &error) {
        // The same answer that handle() gives for a UserError thrown during the request itself.
        return error_page(visit, error.status(), QStringLiteral("出错了"), error.detail());
    } catch (const std::exception &failure) {
        // The details go to the log only; the visitor sees a general text.
        qWarning("lintor-server: %s failed: %s", qPrintable(visit.path), failure.what());
        return error_page(visit, 500, QStringLiteral("出错了"), QStringLiteral("服务器内部错误，请稍后重试"));
    }
}

// Both limits apply, so the longer wait counts. Names are case-folded, so "Anna" and "anna" share
// one count. Call it before starting a job and refuse if the result is above zero.
qint64 Website::password_wait(const Visit &visit, const QString &login) const {
    return std::max(m_password_names.wait_ms(login.toCaseFolded()),
                    m_password_addresses.wait_ms(visit.address));
}

// Has to use the same keys as password_wait(), or the attempts would be counted where nobody
// looks.
void Website::note_password_attempt(const Visit &visit, const QString &login) {
    m_password_names.note_attempt(login.toCaseFolded());
    m_password_addresses.note_attempt(visit.address);
}

// Pages that answer both methods come first, then the targets that only take posts, then the pages
// that are only shown. A path with no match for its method, such as a post to "/account/", ends in
// the 404 at the bottom.
HttpReply Website::route(Visit &visit) {
    const QString &path = visit.path;
    const bool post = visit.post();
    if (path == QLatin1String("/"))
        return HttpReply::redirect((visit.account ? QStringLiteral("/account/") : QStringLiteral("/login/")) +
                                   visit.query());
    if (path == QLatin1String("/login/"))
        return post ? login_submit(visit) : login_page(visit);
    if (path == QLatin1String("/register/"))
        return post ? register_submit(visit) : register_page(visit);
    if (path == QLatin1String("/account/unpair"))
        return post ? unpair_submit(visit) : unpair_page(visit);
    if (post) {
        // The session may have ended since the page was opened; the visitor then gets the login
        // form, which still carries the desktop's parameters.
        if (path == QLatin1String("/login/desktop"))
            return visit.account ? desktop_handoff(visit, visit.account->id) : login_page(visit);
        if (path == QLatin1String("/account/role"))
            return role_submit(visit);
        if (path == QLatin1String("/invite/create"))
            return invite_create(visit);
        if (path == QLatin1String("/invite/accept"))
            return invite_accept(visit);
        if (path == QLatin1String("/logout/"))
            return logout_submit(visit);
    } else {
        if (path == QLatin1String("/account/"))
            return account_page(visit);
        if (path == QLatin1String("/invite/"))
            return invite_page(visit);
        // Covers a reload or typed address of a form target. "/account/unpair" is not in the table
        // because it has a page of its own and was handled above.
        for (const auto &[target, page] : FORM_PAGES) {
            if (path == target)
                return HttpReply::redirect(page + visit.query());
        }
        // The trailing slash is added by a redirect, so each page has one address and keeps its
        // query.
        if (path == QLatin1String("/login") || path == QLatin1String("/register") ||
            path == QLatin1String("/account") || path == QLatin1String("/invite"))
            return HttpReply::redirect(path + QStringLiteral("/") + visit.query());
    }
    return page(404, QStringLiteral("页面不存在"),
                QStringLiteral("<h1>页面不存在</h1><a class=\"button\" href=\"/login/%1\">回到首页</a>")
                    .arg(HtmlPage::escape(visit.query())));
}

HttpReply Website::page(int status, const QString &title, const QString &body) {
    return HttpReply::html(status, HtmlPage::document(title, body));
}

HttpReply Website::error_page(Visit &visit, int status, const QString &title, const QString &text) {
    return page(status, title,
                QStringLiteral("<h1>%1</h1>%2<a class=\"button\" id=\"back\" href=\"%3\">返回</a>")
                    .arg(HtmlPage::escape(title), error_box(text), HtmlPage::escape(back_target(visit))));
}

// Builds the link from the path and query only, never from the host, so it cannot leave the site.
// The Referer must belong to this host and name a known page: after a refused post to
// "/invite/create" it is "/invite/", while an unknown path gives the start page.
QString Website::back_target(const Visit &visit) const {
    // Our pages send their address as Referer to us (and only to us): back to that page, which
    // also brings a fresh form. Anything else falls back to the start page.
    const QUrl referer(QString::fromUtf8(visit.referer));
    const QByteArray origin = (referer.scheme() + QStringLiteral("://") + referer.authority()).toUtf8();
    if (referer.isValid() && FormGuard::is_own_origin(visit.host, origin) && is_site_page(referer.path())) {
        QString target = referer.path(QUrl::FullyEncoded);
        if (referer.hasQuery())
            target += QStringLiteral("?") + referer.query(QUrl::FullyEncoded);
        if (target.size() <= MAX_BACK_TARGET_CHARS)
            return target;
    }
    return (visit.account ? QStringLiteral("/account/") : QStringLiteral("/login/")) + visit.query();
}

// Every form needs these fields: without the token handle() refuses the post, and without the
// others the visit would forget which desktop opened it. The token is made for the current account
// and session, so call this only after a handler has finished changing them.
QString Website::hidden_fields(const Visit &visit) const {
    QString html = QStringLiteral("<input type=\"hidden\" name=\"form_token\" value=\"%1\">")
                       .arg(HtmlPage::escape(m_guard.new_token(visit.form_cookie, visit.form_session())));
    if (!visit.source.isEmpty())
        html += QStringLiteral("<input type=\"hidden\" name=\"source\" value=\"desktop\">");
    if (visit.has_instance)
        html += QStringLiteral("<input type=\"hidden\" name=\"instance\" value=\"%1\">")
                    .arg(HtmlPage::escape(visit.instance));
    if (!visit.desktop_nonce.isEmpty())
        html += QStringLiteral("<input type=\"hidden\" name=\"desktop_nonce\" value=\"%1\">")
                    .arg(visit.desktop_nonce);
    return html;
}

// Also builds the answer to a refused login: with an error the form is shown even to someone
// signed in. An error means status 400, which refused_for() and busy() replace with their own.
HttpReply Website::login_page(Visit &visit, const QString &error, const QString &login) {
    const QString query = HtmlPage::escape(visit.query());
    if (visit.account && error.isEmpty()) {
        QString body = QStringLiteral("<h1>你已登录</h1><p class=\"lead\">当前账号：%1</p>")
                           .arg(HtmlPage::escape(visit.account->login));
        // Only a visit opened by the desktop program gets the hand-off button here.
        if (!visit.source.isEmpty())
            body += QStringLiteral("<form method=\"post\" action=\"/login/desktop\">%1<button "
                                   "type=\"submit\">在桌宠中登录</button></form>")
                        .arg(hidden_fields(visit));
        body +=
            QStringLiteral("<a class=\"button secondary\" href=\"/account/%1\">进入账号页</a>").arg(query);
        return page(200, QStringLiteral("登录"), body);
    }
    // "novalidate": every refusal comes from the server, in the site's words, naming the rule.
    const QString body =
        QStringLiteral("<h1>登录Kezu</h1><p class=\"lead\">%1</p>%2"
                       "<form method=\"post\" action=\"/login/\" novalidate>%3"
                       "<label for=\"login\">账号名</label><input type=\"text\" id=\"login\" name=\"login\" "
                       "value=\"%4\" autocomplete=\"username\" autocapitalize=\"none\" required autofocus>"
                       "<label for=\"password\">密码</label><input type=\"password\" id=\"password\" "
                       "name=\"password\" autocomplete=\"current-password\" required>"
                       "<button type=\"submit\">登录</button></form>"
                       "<p class=\"links\">还没有账号？<a href=\"/register/%5\">注册一个</a></p>")
            .arg(visit.source.isEmpty() ? QStringLiteral("登录后就能和 TA 一起互动啦")
                                        : QStringLiteral("登录后会回到桌宠，自动完成登录"),
                 error_box(error), hidden_fields(visit), HtmlPage::escape(login), query);
    return page(error.isEmpty() ? 200 : 400, QStringLiteral("登录"), body);
}

// Cheap refusals come first: empty fields, then the attempt limits. Only after these does a
// password job start, whose result decides between the login form and signed_in_after_form().
HttpReply Website::login_submit(Visit &visit) {
    const QString login = visit.value(QStringLiteral("login")).trimmed();
    const QString password = visit.value(QStringLiteral("password"));
    visit.account.reset();
    if (login.isEmpty())
        return login_page(visit, QStringLiteral("请填写账号名"), login);
    if (password.isEmpty())
        return login_page(visit, QStringLiteral("请填写密码"), login.left(64));
    if (const qint64 wait = password_wait(visit, login); wait > 0)
        return refused_for(login_page(visit, too_many_passwords(wait), login.left(64)), wait);
    // A name without an account is not refused here. The check runs for it too, and the answer is
    // the same text as for a wrong password, so the page does not tell which names exist.
    const AccountStore::StoredPassword stored = m_accounts.stored_password(login);
    const QString shown = login.left(64);
    // The outer lambda runs at once and may use references. The inner two run after this method
    // has returned, so they hold their own copies of the name and account id.
    return after_job(
        visit,
        [&](const Ready &ready) {
            const bool started = m_passwords.check(
                password, stored.hash, [this, ready, shown, login, id = stored.account_id](bool matches) {
                    ready([this, matches, shown, login, id](Visit &later) {
                        if (!matches || !id)
                            return login_page(later, QStringLiteral("账号或密码不正确"), shown);
                        // A success clears the count of the name only. The address keeps its
                        // count, so signing in to one account does not reset the limit for guesses
                        // at others.
                        m_password_names.forget(login.toCaseFolded());
                        return signed_in_after_form(later, *id, false);
                    });
                });
            // The attempt counts as soon as the check is started, not when it fails, so several
            // tries sent together cannot all slip past the limit. A job refused as busy costs
            // nothing.
            if (started)
                note_password_attempt(visit, login);
            return started;
        },
        login_page(visit, BUSY, shown));
}

// The last step of both login and registration. The cookie, session token and account in the Visit
// are all renewed before the next page is made, so that page already belongs to the new session.
HttpReply Website::signed_in_after_form(Visit &visit, qint64 account_id, bool new_account) {
    // A fresh session on every sign-in: a session id planted before the login is never promoted.
    m_sessions.end(visit.session_token, SessionStore::Kind::Web);
    visit.session_token = m_sessions.create_web_session(account_id);
    visit.cookies.append(cookie_header(SESSION_COOKIE, visit.session_token, m_secure));
    visit.account = m_accounts.find(account_id);
    // A visit from the desktop goes on to the hand-off page. Any other is redirected, so reloading
    // the account page does not post the password again; "welcome=new" selects the greeting there.
    if (!visit.source.isEmpty())
        return desktop_handoff(visit, account_id, new_account);
    return HttpReply::redirect(QStringLiteral("/account/") +
                               visit.query(new_account ? QStringLiteral("welcome=new") : QString()));
}

// Issues a new grant each time it is called and puts it into the activation link. The nonce goes
// both into the stored grant and into the link, so the two can be compared when the grant is used.
HttpReply Website::desktop_handoff(Visit &visit, qint64 account_id, bool new_account) {
    const QString link =
        activation_link(m_sessions.issue_grant(account_id, m_grant_lifetime, visit.desktop_nonce),
                        visit.instance, visit.desktop_nonce);
    // The link contains "&" between its parameters, so it is escaped once for both the button's
    // address and the text field.
    const QString escaped = HtmlPage::escape(link);
    const QString login = HtmlPage::escape(visit.account ? visit.account->login : QString());
    // The served script opens the link once; the button and the text work without it.
    const QString body =
        QStringLiteral("<h1>正在打开桌宠…</h1>"
                       "<p class=\"lead\">%1浏览器询问是否打开 Kezu桌宠 时，请选择允许。</p>"
                       "<a class=\"button\" id=\"activation\" href=\"%2\">打开 Kezu桌宠</a>"
                       "<label for=\"link\">没有反应？复制下面的链接，在桌宠所在的电脑上打开：</label>"
                       "<textarea class=\"link\" id=\"link\" readonly>%2</textarea>"
                       "<p class=\"muted\">链接 %3 分钟内有效，只能使用一次。</p>"
                       "<p class=\"links\"><a href=\"/account/%4\">进入账号页</a></p>"
                       "<script src=\"%5\"></script>")
            .arg(new_account ? QStringLiteral("注册成功，欢迎加入！已登录为 %1。").arg(login)
                             : QStringLiteral("已登录为 %1。").arg(login),
                 escaped, QString::number(qMax<qint64>(1, m_grant_lifetime / 60)),
                 HtmlPage::escape(visit.query()), QLatin1String(SiteAssets::HANDOFF_SCRIPT));
    return page(200, QStringLiteral("打开桌宠"), body);
}

// Shows the empty form and, with an error, the refused one. The name and role are filled in again;
// the passwords are not and have to be typed anew.
HttpReply Website::register_page(Visit &visit, const QString &error, const QString &login) {
    const QString body =
        QStringLiteral(
            "<h1>注册Kezu账号</h1><p class=\"lead\">注册后邀请 TA，一起养一对桌宠</p>%1"
            "<form method=\"post\" action=\"/register/\" novalidate>%2"
            "<label for=\"login\">账号名</label><input type=\"text\" id=\"login\" name=\"login\" "
            "value=\"%3\" "
            "autocomplete=\"username\" autocapitalize=\"none\" aria-describedby=\"login-rules\" required "
            "autofocus>"
            "<p class=\"hint\" id=\"login-rules\">3 到 32 个字符，可用字母、数字和 <code>_ . @ + -</code>；"
            "以字母、数字或 <code>_</code> 开头，不能以 <code>.</code> 结尾</p>"
            "<label for=\"password\">密码</label><input type=\"password\" id=\"password\" name=\"password\" "
            "autocomplete=\"new-password\" aria-describedby=\"password-rules\" required>"
            "<p class=\"hint\" id=\"password-rules\">8 到 128 个字符</p>"
            "<label for=\"password2\">确认密码</label><input type=\"password\" id=\"password2\" "
            "name=\"password2\" autocomplete=\"new-password\" required>"
            "<label>我的角色</label>%4"
            "<p class=\"hint\">一对桌宠是一棕一白：你和 TA 要选不同的角色</p>"
            "<button type=\"submit\">注册</button></form>"
            "<p class=\"links\">已经有账号？<a href=\"/login/%5\">去登录</a></p>")
            .arg(error_box(error), hidden_fields(visit), HtmlPage::escape(login),
                 role_choice(visit.value(QStringLiteral("role"))), HtmlPage::escape(visit.query()));
    return page(error.isEmpty() ? 200 : 400, QStringLiteral("注册"), body);
}

// The form is checked in two stages, first the field rules and then check_new() against the stored
// accounts, so that no hashing job is spent on a registration that is already bound to fail.
HttpReply Website::register_submit(Visit &visit) {
    const QString login = visit.value(QStringLiteral("login")).trimmed();
    const QString password = visit.value(QStringLiteral("password"));
    // Field by field, top to bottom, so the refusal names the first rule the form breaks.
    QString problem = AccountStore::login_problem(login);
    if (problem.isEmpty())
        problem = AccountStore::password_problem(password);
    // Compared only when the password itself is acceptable, so a short password is reported as
    // short even if the two fields differ.
    if (problem.isEmpty() && password != visit.value(QStringLiteral("password2")))
        problem = QStringLiteral("两次输入的密码不一致");
    if (!problem.isEmpty())
        return register_page(visit, problem, login.left(64));
    const QString role = visit.value(QStringLiteral("role"));
    try {
        m_accounts.check_new(login, password, role);
    } catch (const UserError &error) {
        return register_page(visit, error.detail(), login.left(64));
    }
    // The account is created only when the hash is ready, inside the job's callback. Until then
    // nothing is stored, so a busy server leaves no half-made account.
    return after_job(
        visit,
        [&](const Ready &ready) {
            return m_passwords.hash(password, [this, ready, login, role](const QString &hash) {
                ready([this, hash, login, role](Visit &later) {
                    // Thrown for built(), which logs it and answers with the 500 page.
                    if (hash.isEmpty())
                        throw std::runtime_error("password hashing failed");
                    // check_new() ran before the hashing, and the accounts may have changed since.
                    // A refusal by insert() therefore brings the form back instead of a bare error
                    // page.
                    try {
                        return signed_in_after_form(later, m_accounts.insert(login, hash, role), true);
                    } catch (const UserError &error) {
                        return register_page(later, error.detail(), login.left(64));
                    }
                });
            });
        },
        register_page(visit, BUSY, login.left(64)));
}

// Shows the account, and is also the answer of other handlers, which pass a notice or an error.
// They must reload visit.account first if they changed it, because the page shows that copy.
HttpReply Website::account_page(Visit &visit, const QString &notice, const QString &error) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    const Account &account = *visit.account;
    const std::optional<Account> partner = m_accounts.partner(account);
    const QString query = HtmlPage::escape(visit.query());
    // The greeting for new members belongs to the redirect after registration, so it is left out
    // when the page answers a post.
    const bool joined = !visit.post() && visit.value(QStringLiteral("welcome")) == QLatin1String("new");
    QString body =
        QStringLiteral("<h1>我的账号</h1><p class=\"lead\">%1，%2</p>%3%4"
                       "<dl><dt>账号</dt><dd>%2</dd><dt>角色</dt><dd>%5</dd>"
                       "<dt>另一半</dt><dd id=\"partner\">%6</dd></dl>")
            .arg(joined ? QStringLiteral("欢迎加入") : QStringLiteral("欢迎回来"),
                 HtmlPage::escape(account.login), notice_box(notice), error_box(error),
                 role_name(account.role),
                 partner ? HtmlPage::escape(partner->login) + QStringLiteral(" · ") + role_name(partner->role)
                         : QStringLiteral("还没有绑定"));
    body += QStringLiteral("<form method=\"post\" action=\"/login/desktop\">%1<button "
                           "type=\"submit\">在桌宠中登录</button></form>")
                .arg(hidden_fields(visit));
    // Inviting and changing the role are offered only without a partner; with one, the page offers
    // unpairing instead.
    if (!partner) {
        body +=
            QStringLiteral("<a class=\"button secondary\" href=\"/invite/%1\">邀请 TA 绑定</a>").arg(query);
        body += QStringLiteral("<hr><form method=\"post\" action=\"/account/role\" novalidate>%1"
                               "<label>更换角色（绑定前可以更换）</label>%2"
                               "<button type=\"submit\" class=\"secondary\">保存角色</button></form>")
                    .arg(hidden_fields(visit), role_choice(account.role));
    } else {
        body += QStringLiteral(
                    "<a class=\"button secondary\" id=\"unpair\" href=\"/account/unpair%1\">解除绑定</a>")
                    .arg(query);
    }
    body += QStringLiteral("<hr><form method=\"post\" action=\"/logout/\">%1<button type=\"submit\" "
                           "class=\"secondary\">退出登录</button></form>")
                .arg(hidden_fields(visit));
    return page(error.isEmpty() ? 200 : 400, QStringLiteral("我的账号"), body);
}

HttpReply Website::role_submit(Visit &visit) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    // The role arrives as typed in the form; set_role() refuses it by throwing, and the text is
    // shown on the account page with status 400.
    try {
        m_accounts.set_role(visit.account->id, visit.value(QStringLiteral("role")));
    } catch (const UserError &error) {
        return account_page(visit, {}, error.detail());
    }
    // visit.account is a copy from before the change; without reloading it the page would show the
    // old role next to the success notice.
    visit.account = m_accounts.find(visit.account->id);
    return account_page(visit, QStringLiteral("角色已更新"));
}

// Asks for the password before unpairing. Without a partner there is nothing to undo, so the
// visitor is sent to the account page.
HttpReply Website::unpair_page(Visit &visit, const QString &error) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    const std::optional<Account> partner = m_accounts.partner(*visit.account);
    if (!partner)
        return HttpReply::redirect(QStringLiteral("/account/") + visit.query());
    const QString body =
        QStringLiteral(
            "<h1>解除绑定</h1><p class=\"lead\">确定要和 %1 解除绑定吗？</p>"
            "<p "
            "class=\"muted\">解除后你们两人都会回到未绑定状态，双方的桌宠会断开连接，之前的聊天记录不再显示。"
            "以后可以重新邀请绑定。</p>%2"
            "<form method=\"post\" action=\"/account/unpair\" novalidate>%3"
            "<label for=\"password\">输入你的密码确认</label><input type=\"password\" id=\"password\" "
            "name=\"password\" autocomplete=\"current-password\" required autofocus>"
            "<button type=\"submit\" class=\"danger\">确认解除绑定</button></form>"
            "<p class=\"links\"><a href=\"/account/%4\">不解除了，回到账号页</a></p>")
            .arg(HtmlPage::escape(partner->login), error_box(error), hidden_fields(visit),
                 HtmlPage::escape(visit.query()));
    return page(error.isEmpty() ? 200 : 400, QStringLiteral("解除绑定"), body);
}

// Checks the password like login_submit(), with the same limiters, and unpairs in the job's
// callback. Signed-out and unpaired visitors are answered before any attempt is counted.
HttpReply Website::unpair_submit(Visit &visit) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    if (!visit.account->conversation_id)
        return account_page(visit, {}, QStringLiteral("你还没有绑定另一半"));
    const QString password = visit.value(QStringLiteral("password"));
    if (password.isEmpty())
        return unpair_page(visit, QStringLiteral("请输入密码确认解除绑定"));
    // The password again, so its guesses count with those of the login form.
    const QString login = visit.account->login;
    if (const qint64 wait = password_wait(visit, login); wait > 0)
        return refused_for(unpair_page(visit, too_many_passwords(wait)), wait);
    const qint64 id = visit.account->id;
    const QString stored = m_accounts.stored_password(id);
    return after_job(
        visit,
        [&](const Ready &ready) {
            const bool started = m_passwords.check(password, stored, [this, ready, id, login](bool matches) {
                ready([this, matches, id, login](Visit &later) {
                    // Time has passed since the request, and the account may be gone or the other
                    // half may have unpaired meanwhile. The account is loaded again, and both
                    // cases are answered before the password result is looked at.
                    later.account = m_accounts.find(id);
                    if (!later.account)
                        return HttpReply::redirect(QStringLiteral("/login/") + later.query());
                    if (!later.account->conversation_id)
                        return account_page(later, {}, QStringLiteral("你还没有绑定另一半"));
                    if (!matches)
                        return unpair_page(later, QStringLiteral("密码不正确"));
                    m_password_names.forget(login.toCaseFolded());
                    // The store ends the pairing first, and what unpair() returns tells the hub
                    // which conversation to end. The account is then loaded once more, so the page
                    // shows it as unpaired.
                    m_hub.end_conversation(m_accounts.unpair(id));
                    later.account = m_accounts.find(id);
                    return account_page(later, QStringLiteral("已解除绑定，可以重新邀请 TA 绑定"));
                });
            });
            if (started)
                note_password_attempt(visit, login);
            return started;
        },
        unpair_page(visit, BUSY));
}

// One page for three states: already paired, ready to invite, and showing a new code. Once a
// partner exists, `code` and `error` are ignored, which is how a successful invite_accept() ends
// in the "paired" text.
HttpReply Website::invite_page(Visit &visit, const QString &code, const QString &error) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    const QString query = HtmlPage::escape(visit.query());
    if (const std::optional<Account> partner = m_accounts.partner(*visit.account)) {
        const QString body =
            QStringLiteral(
                "<h1>已经绑定啦</h1><p class=\"lead\">你和 %1 已经是一对了。桌宠会在半分钟内自动连上 TA。</p>"
                "<a class=\"button\" href=\"/account/%2\">回到账号页</a>")
                .arg(HtmlPage::escape(partner->login), query);
        return page(200, QStringLiteral("邀请 TA"), body);
    }
    QString body =
        QStringLiteral("<h1>邀请 TA</h1><p class=\"lead\">生成邀请码发给 TA，或者输入 TA 给你的邀请码</p>%1")
            .arg(error_box(error));
    if (!code.isEmpty())
        body += QStringLiteral("<p class=\"muted\">把这个邀请码发给 TA（24 小时内有效）：</p><div "
                               "class=\"code\" id=\"invite-code\">%1</div>")
                    .arg(HtmlPage::escape(code));
    body +=
        QStringLiteral(
            "<form method=\"post\" action=\"/invite/create\">%1<button type=\"submit\"%2>%3</button></form>")
            .arg(hidden_fields(visit), code.isEmpty() ? QString() : QStringLiteral(" class=\"secondary\""),
                 code.isEmpty() ? QStringLiteral("生成邀请码") : QStringLiteral("重新生成"));
    body += QStringLiteral("<hr><form method=\"post\" action=\"/invite/accept\" novalidate>%1"
                           "<label for=\"code\">TA 的邀请码</label>"
                           "<input type=\"text\" id=\"code\" name=\"code\" autocomplete=\"off\" "
                           "autocapitalize=\"characters\" "
                           "required><button type=\"submit\">绑定</button></form><p class=\"links\"><a "
                           "href=\"/account/%2\">回到账号页</a></p>")
                .arg(hidden_fields(visit), query);
    return page(error.isEmpty() ? 200 : 400, QStringLiteral("邀请 TA"), body);
}

HttpReply Website::invite_create(Visit &visit) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    // The code is shown directly in the answer to the post, so a reload by GET of this address
    // leads to the invitation page without it.
    try {
        return invite_page(visit, m_accounts.create_invitation(visit.account->id, INVITATION_LIFETIME));
    } catch (const UserError &error) {
        return invite_page(visit, {}, error.detail());
    }
}

// Works within the request, since no password job is needed. The limits are checked first, then
// the attempt is counted, then the code is tried; an empty field is refused before that and costs
// no attempt.
HttpReply Website::invite_accept(Visit &visit) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    const QString code = visit.value(QStringLiteral("code"));
    if (code.trimmed().isEmpty())
        return invite_page(visit, {}, QStringLiteral("请填写 TA 的邀请码"));
    const QString account_key = QString::number(visit.account->id);
    if (const qint64 wait =
            std::max(m_invite_accounts.wait_ms(account_key), m_invite_addresses.wait_ms(visit.address));
        wait > 0)
        return refused_for(invite_page(visit, {}, too_many_codes(wait)), wait);
    // Counted before the code is tried, so any refusal by accept_invitation() counts, whatever its
    // reason. Both keys must be the ones wait_ms() was asked about.
    m_invite_accounts.note_attempt(account_key);
    m_invite_addresses.note_attempt(visit.address);
    try {
        m_accounts.accept_invitation(visit.account->id, code);
    } catch (const UserError &error) {
        return invite_page(visit, {}, error.detail());
    }
    // Success clears the account's count, while the address keeps its own, as with passwords.
    m_invite_accounts.forget(account_key);
    // The reloaded account has its partner, so invite_page() now shows the "paired" text.
    visit.account = m_accounts.find(visit.account->id);
    return invite_page(visit);
}

// Needs no account check: ending a session that is already over leads to the same result. The
// session is ended on the server as well as in the browser, so a kept copy of the cookie stops
// working.
HttpReply Website::logout_submit(Visit &visit) {
    m_sessions.end(visit.session_token, SessionStore::Kind::Web);
    visit.cookies.append(cookie_header(SESSION_COOKIE, QString(), m_secure, true));
    return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
}

} // namespace lintor::server
