#include "server/website.h"

#include "common/json.h"
#include "server/credentials.h"
#include "server/html_page.h"
#include "server/request_util.h"
#include "server/user_error.h"

#include <QUrl>

namespace lintor::server {
namespace {

const QByteArray SESSION_COOKIE = "kezu_session";
const QByteArray FORM_COOKIE = "kezu_form";
constexpr qint64 INVITATION_LIFETIME = 24 * 3600;
constexpr int MAX_FORM_BYTES = 16 * 1024;

QString role_name(const QString &role) {
    return role == QLatin1String("white") ? QStringLiteral("一二（白）") : QStringLiteral("布布（棕）");
}

QString error_box(const QString &text) {
    return text.isEmpty() ? QString()
                          : QStringLiteral("<p class=\"error\">%1</p>").arg(HtmlPage::escape(text));
}

QString notice_box(const QString &text) {
    return text.isEmpty() ? QString()
                          : QStringLiteral("<p class=\"notice\">%1</p>").arg(HtmlPage::escape(text));
}

QString role_choice(const QString &checked) {
    QString html = QStringLiteral("<div class=\"roles\">");
    for (const QString &role : {QStringLiteral("brown"), QStringLiteral("white")}) {
        html += QStringLiteral("<label><input type=\"radio\" name=\"role\" value=\"%1\"%2>%3</label>")
                    .arg(role, role == checked ? QStringLiteral(" checked") : QString(), role_name(role));
    }
    return html + QStringLiteral("</div>");
}

QByteArray cookie_header(const QByteArray &name, const QString &value, bool remove = false) {
    QByteArray header = name + '=' + value.toUtf8() + "; Path=/; HttpOnly; SameSite=Lax";
    if (remove)
        header += "; Max-Age=0";
    return header;
}

} // namespace

struct Website::Visit {
    const QHttpServerRequest &request;
    QUrlQuery form;
    QString form_token;
    bool fresh_form_token = false;
    QString session_token;
    std::optional<Account> account;
    QString source;
    QString instance;
    bool has_instance = false;
    QList<QByteArray> cookies;

    QString value(const QString &key) const { return form.queryItemValue(key, QUrl::FullyDecoded); }

    // "?source=desktop&instance=ID" as the page was opened, for links and redirects.
    QString query() const {
        QUrlQuery query;
        if (!source.isEmpty())
            query.addQueryItem(QStringLiteral("source"), source);
        if (has_instance)
            query.addQueryItem(QStringLiteral("instance"),
                               QString::fromLatin1(QUrl::toPercentEncoding(instance)));
        const QString text = query.toString(QUrl::FullyEncoded);
        return text.isEmpty() ? QString() : QStringLiteral("?") + text;
    }
};

Website::Website(AccountStore &accounts, SessionStore &sessions, qint64 grant_lifetime_seconds)
    : m_accounts(accounts), m_sessions(sessions), m_grant_lifetime(grant_lifetime_seconds) {}

QString Website::activation_link(const QString &grant, const QString &instance) {
    QString link =
        QStringLiteral("kezu://login?token=") + QString::fromLatin1(QUrl::toPercentEncoding(grant));
    if (!instance.isEmpty())
        link += QStringLiteral("&instance=") + QString::fromLatin1(QUrl::toPercentEncoding(instance));
    return link;
}

HttpReply Website::handle(const QHttpServerRequest &request) {
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    if (!post && request.method() != QHttpServerRequest::Method::Get &&
        request.method() != QHttpServerRequest::Method::Head)
        return HttpReply::html(
            405, HtmlPage::document(QStringLiteral("出错了"), error_box(QStringLiteral("不支持的请求方法"))));
    if (post && request.body().size() > MAX_FORM_BYTES)
        return HttpReply::html(
            413, HtmlPage::document(QStringLiteral("出错了"), error_box(QStringLiteral("提交的内容太大"))));

    Visit visit{request, post ? RequestUtil::form(request) : QUrlQuery(request.url())};
    visit.source = visit.value(QStringLiteral("source")) == QLatin1String("desktop")
                       ? QStringLiteral("desktop")
                       : QString();
    visit.has_instance = visit.form.hasQueryItem(QStringLiteral("instance"));
    visit.instance = visit.value(QStringLiteral("instance")).left(64);
    visit.form_token = RequestUtil::cookie(request, FORM_COOKIE);
    if (visit.form_token.size() < 32) {
        visit.form_token = Credentials::random_token();
        visit.fresh_form_token = true;
        visit.cookies.append(cookie_header(FORM_COOKIE, visit.form_token));
    }
    visit.session_token = RequestUtil::cookie(request, SESSION_COOKIE);
    if (const std::optional<qint64> id = m_sessions.account_for(visit.session_token, SessionStore::Kind::Web))
        visit.account = m_accounts.find(*id);

    if (post) {
        // Only our own pages may post: the browser's Origin (when sent) names this host, and the
        // form carries the token of the form cookie, which another site can neither read nor set.
        const QByteArray origin = RequestUtil::header(request, "Origin");
        const QByteArray host = RequestUtil::header(request, "Host");
        const bool same_origin =
            origin.isEmpty() || origin == "http://" + host || origin == "https://" + host;
        const QByteArray sent = visit.value(QStringLiteral("form_token")).toUtf8();
        if (!same_origin || visit.fresh_form_token || !Credentials::equal(sent, visit.form_token.toUtf8()))
            return page(visit, 403, QStringLiteral("表单已过期"),
                        error_box(QStringLiteral("表单已过期，请刷新页面后重试")) +
                            QStringLiteral("<a class=\"button\" href=\"/login/%1\">返回</a>")
                                .arg(HtmlPage::escape(visit.query())));
    }

    const QString path = request.url().path();
    try {
        if (path == QLatin1String("/"))
            return HttpReply::redirect(
                (visit.account ? QStringLiteral("/account/") : QStringLiteral("/login/")) + visit.query());
        if (path == QLatin1String("/login/"))
            return post ? login_submit(visit) : login_page(visit);
        if (path == QLatin1String("/login/desktop") && post)
            return visit.account ? desktop_handoff(visit, visit.account->id) : login_page(visit);
        if (path == QLatin1String("/register/"))
            return post ? register_submit(visit) : register_page(visit);
        if (path == QLatin1String("/account/") && !post)
            return account_page(visit);
        if (path == QLatin1String("/account/role") && post)
            return role_submit(visit);
        if (path == QLatin1String("/invite/") && !post)
            return invite_page(visit);
        if (path == QLatin1String("/invite/create") && post)
            return invite_create(visit);
        if (path == QLatin1String("/invite/accept") && post)
            return invite_accept(visit);
        if (path == QLatin1String("/logout/") && post)
            return logout_submit(visit);
        if (path == QLatin1String("/login") || path == QLatin1String("/register") ||
            path == QLatin1String("/account") || path == QLatin1String("/invite"))
            return HttpReply::redirect(path + QStringLiteral("/") + visit.query());
    } catch (const UserError &error) {
        return page(visit, error.status(), QStringLiteral("出错了"), error_box(error.detail()));
    }
    return page(visit, 404, QStringLiteral("页面不存在"),
                QStringLiteral("<h1>页面不存在</h1><a class=\"button\" href=\"/login/\">回到首页</a>"));
}

HttpReply Website::page(Visit &visit, int status, const QString &title, const QString &body) {
    HttpReply reply = HttpReply::html(status, HtmlPage::document(title, body));
    for (const QByteArray &cookie : visit.cookies)
        reply.with_header("Set-Cookie", cookie);
    reply.with_header("X-Frame-Options", "DENY");
    reply.with_header("Referrer-Policy", "no-referrer");
    return reply;
}

QString Website::hidden_fields(const Visit &visit) const {
    QString html = QStringLiteral("<input type=\"hidden\" name=\"form_token\" value=\"%1\">")
                       .arg(HtmlPage::escape(visit.form_token));
    if (!visit.source.isEmpty())
        html += QStringLiteral("<input type=\"hidden\" name=\"source\" value=\"desktop\">");
    if (visit.has_instance)
        html += QStringLiteral("<input type=\"hidden\" name=\"instance\" value=\"%1\">")
                    .arg(HtmlPage::escape(visit.instance));
    return html;
}

HttpReply Website::login_page(Visit &visit, const QString &error, const QString &login) {
    const QString query = HtmlPage::escape(visit.query());
    if (visit.account && error.isEmpty()) {
        QString body = QStringLiteral("<h1>你已登录</h1><p class=\"lead\">当前账号：%1</p>")
                           .arg(HtmlPage::escape(visit.account->login));
        if (!visit.source.isEmpty())
            body += QStringLiteral("<form method=\"post\" action=\"/login/desktop\">%1<button "
                                   "type=\"submit\">在桌宠中登录</button></form>")
                        .arg(hidden_fields(visit));
        body +=
            QStringLiteral("<a class=\"button secondary\" href=\"/account/%1\">进入账号页</a>").arg(query);
        return page(visit, 200, QStringLiteral("登录"), body);
    }
    const QString body =
        QStringLiteral("<h1>登录Kezu</h1><p class=\"lead\">%1</p>%2"
                       "<form method=\"post\" action=\"/login/\">%3"
                       "<label for=\"login\">账号</label><input type=\"text\" id=\"login\" name=\"login\" "
                       "value=\"%4\" autocomplete=\"username\" required autofocus>"
                       "<label for=\"password\">密码</label><input type=\"password\" id=\"password\" "
                       "name=\"password\" autocomplete=\"current-password\" required>"
                       "<button type=\"submit\">登录</button></form>"
                       "<p class=\"links\">还没有账号？<a href=\"/register/%5\">注册一个</a></p>")
            .arg(visit.source.isEmpty() ? QStringLiteral("登录后就能和 TA 一起互动啦")
                                        : QStringLiteral("登录后会回到桌宠，自动完成登录"),
                 error_box(error), hidden_fields(visit), HtmlPage::escape(login), query);
    return page(visit, error.isEmpty() ? 200 : 400, QStringLiteral("登录"), body);
}

HttpReply Website::login_submit(Visit &visit) {
    const QString login = visit.value(QStringLiteral("login")).trimmed();
    const QString password = visit.value(QStringLiteral("password"));
    const std::optional<qint64> id = m_accounts.authenticate(login, password);
    if (!id) {
        visit.account.reset();
        return login_page(visit, QStringLiteral("账号或密码不正确"), login.left(64));
    }
    return signed_in_after_form(visit, *id);
}

HttpReply Website::signed_in_after_form(Visit &visit, qint64 account_id) {
    // A fresh session on every sign-in: a session id planted before the login is never promoted.
    m_sessions.end(visit.session_token, SessionStore::Kind::Web);
    visit.session_token = m_sessions.create_web_session(account_id);
    visit.cookies.append(cookie_header(SESSION_COOKIE, visit.session_token));
    visit.account = m_accounts.find(account_id);
    if (!visit.source.isEmpty())
        return desktop_handoff(visit, account_id);
    HttpReply reply = HttpReply::redirect(QStringLiteral("/account/") + visit.query());
    for (const QByteArray &cookie : visit.cookies)
        reply.with_header("Set-Cookie", cookie);
    return reply;
}

HttpReply Website::desktop_handoff(Visit &visit, qint64 account_id) {
    const QString link =
        activation_link(m_sessions.issue_grant(account_id, m_grant_lifetime), visit.instance);
    const QString escaped = HtmlPage::escape(link);
    QString script = qstr(dump_json(Json(ustr(link))));
    script.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    const QString body =
        QStringLiteral("<h1>正在打开桌宠…</h1>"
                       "<p class=\"lead\">已登录为 %1。浏览器询问是否打开 Kezu桌宠 时，请选择允许。</p>"
                       "<a class=\"button\" id=\"activation\" href=\"%2\">打开 Kezu桌宠</a>"
                       "<label for=\"link\">没有反应？复制下面的链接，在桌宠所在的电脑上打开：</label>"
                       "<textarea class=\"link\" id=\"link\" readonly onclick=\"this.select()\">%2</textarea>"
                       "<p class=\"muted\">链接 %3 分钟内有效，只能使用一次。</p>"
                       "<p class=\"links\"><a href=\"/account/%4\">进入账号页</a></p>"
                       "<script>window.location.href = %5;</script>")
            .arg(HtmlPage::escape(visit.account ? visit.account->login : QString()), escaped,
                 QString::number(qMax<qint64>(1, m_grant_lifetime / 60)), HtmlPage::escape(visit.query()),
                 script);
    return page(visit, 200, QStringLiteral("打开桌宠"), body);
}

HttpReply Website::register_page(Visit &visit, const QString &error, const QString &login) {
    const QString body =
        QStringLiteral("<h1>注册Kezu账号</h1><p class=\"lead\">注册后邀请 TA，一起养一对桌宠</p>%1"
                       "<form method=\"post\" action=\"/register/\">%2"
                       "<label for=\"login\">账号</label><input type=\"text\" id=\"login\" name=\"login\" "
                       "value=\"%3\" autocomplete=\"username\" required autofocus>"
                       "<p class=\"muted\">3 到 32 位字母、数字或 _ . @ + -</p>"
                       "<label for=\"password\">密码</label><input type=\"password\" id=\"password\" "
                       "name=\"password\" autocomplete=\"new-password\" required minlength=\"8\">"
                       "<label for=\"password2\">确认密码</label><input type=\"password\" id=\"password2\" "
                       "name=\"password2\" autocomplete=\"new-password\" required minlength=\"8\">"
                       "<label>我的角色</label>%4"
                       "<button type=\"submit\">注册</button></form>"
                       "<p class=\"links\">已经有账号？<a href=\"/login/%5\">去登录</a></p>")
            .arg(error_box(error), hidden_fields(visit), HtmlPage::escape(login),
                 role_choice(visit.value(QStringLiteral("role"))), HtmlPage::escape(visit.query()));
    return page(visit, error.isEmpty() ? 200 : 400, QStringLiteral("注册"), body);
}

HttpReply Website::register_submit(Visit &visit) {
    const QString login = visit.value(QStringLiteral("login")).trimmed();
    const QString password = visit.value(QStringLiteral("password"));
    if (password != visit.value(QStringLiteral("password2")))
        return register_page(visit, QStringLiteral("两次输入的密码不一致"), login.left(64));
    try {
        const qint64 id = m_accounts.create(login, password, visit.value(QStringLiteral("role")));
        return signed_in_after_form(visit, id);
    } catch (const UserError &error) {
        return register_page(visit, error.detail(), login.left(64));
    }
}

HttpReply Website::account_page(Visit &visit, const QString &notice, const QString &error) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    const Account &account = *visit.account;
    const std::optional<Account> partner = m_accounts.partner(account);
    const QString query = HtmlPage::escape(visit.query());
    QString body = QStringLiteral("<h1>我的账号</h1><p "
                                  "class=\"lead\">欢迎回来，%1</p>%2%3<dl><dt>账号</dt><dd>%1</dd><dt>角色</"
                                  "dt><dd>%4</dd><dt>另一半</dt><dd>%5</dd></dl>")
                       .arg(HtmlPage::escape(account.login), notice_box(notice), error_box(error),
                            role_name(account.role),
                            partner ? HtmlPage::escape(partner->login) + QStringLiteral("（") +
                                          role_name(partner->role) + QStringLiteral("）")
                                    : QStringLiteral("还没有绑定"));
    body += QStringLiteral("<form method=\"post\" action=\"/login/desktop\">%1<button "
                           "type=\"submit\">在桌宠中登录</button></form>")
                .arg(hidden_fields(visit));
    if (!partner) {
        body +=
            QStringLiteral("<a class=\"button secondary\" href=\"/invite/%1\">邀请 TA 绑定</a>").arg(query);
        body += QStringLiteral("<hr><form method=\"post\" "
                               "action=\"/account/role\">%1<label>更换角色（绑定前可以更换）</label>%2"
                               "<button type=\"submit\" class=\"secondary\">保存角色</button></form>")
                    .arg(hidden_fields(visit), role_choice(account.role));
    }
    body += QStringLiteral("<hr><form method=\"post\" action=\"/logout/\">%1<button type=\"submit\" "
                           "class=\"secondary\">退出登录</button></form>")
                .arg(hidden_fields(visit));
    return page(visit, error.isEmpty() ? 200 : 400, QStringLiteral("我的账号"), body);
}

HttpReply Website::role_submit(Visit &visit) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    try {
        m_accounts.set_role(visit.account->id, visit.value(QStringLiteral("role")));
    } catch (const UserError &error) {
        return account_page(visit, {}, error.detail());
    }
    visit.account = m_accounts.find(visit.account->id);
    return account_page(visit, QStringLiteral("角色已更新"));
}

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
        return page(visit, 200, QStringLiteral("邀请 TA"), body);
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
    body +=
        QStringLiteral(
            "<hr><form method=\"post\" action=\"/invite/accept\">%1<label for=\"code\">TA 的邀请码</label>"
            "<input type=\"text\" id=\"code\" name=\"code\" autocomplete=\"off\" required>"
            "<button type=\"submit\">绑定</button></form><p class=\"links\"><a "
            "href=\"/account/%2\">回到账号页</a></p>")
            .arg(hidden_fields(visit), query);
    return page(visit, error.isEmpty() ? 200 : 400, QStringLiteral("邀请 TA"), body);
}

HttpReply Website::invite_create(Visit &visit) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    try {
        return invite_page(visit, m_accounts.create_invitation(visit.account->id, INVITATION_LIFETIME));
    } catch (const UserError &error) {
        return invite_page(visit, {}, error.detail());
    }
}

HttpReply Website::invite_accept(Visit &visit) {
    if (!visit.account)
        return HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    try {
        m_accounts.accept_invitation(visit.account->id, visit.value(QStringLiteral("code")));
    } catch (const UserError &error) {
        return invite_page(visit, {}, error.detail());
    }
    visit.account = m_accounts.find(visit.account->id);
    return invite_page(visit);
}

HttpReply Website::logout_submit(Visit &visit) {
    m_sessions.end(visit.session_token, SessionStore::Kind::Web);
    HttpReply reply = HttpReply::redirect(QStringLiteral("/login/") + visit.query());
    for (const QByteArray &cookie : visit.cookies)
        reply.with_header("Set-Cookie", cookie);
    reply.with_header("Set-Cookie", cookie_header(SESSION_COOKIE, QString(), true));
    return reply;
}

} // namespace lintor::server
