#include "server/html_page.h"

#include "common/constants.h"

namespace lintor::server {
namespace {

const char *const STYLE = R"css(
*{box-sizing:border-box}
body{margin:0;min-height:100vh;background:#FFF7F4;color:#3B2927;font:15px/1.6 "PingFang SC","Noto Sans CJK SC","Microsoft YaHei",sans-serif;display:flex;flex-direction:column;align-items:center}
header{width:100%;padding:18px 28px;display:flex;align-items:center;gap:10px}
header .brand{font-weight:700;font-size:18px;color:#3B2927;text-decoration:none}
header .dot{width:12px;height:12px;border-radius:50%;background:#F05047;display:inline-block}
main{width:min(440px,92vw);margin:24px 0 48px;background:#FFFDFC;border:1px solid #F1DDD8;border-radius:16px;padding:30px 32px;box-shadow:0 10px 30px rgba(59,41,39,.07)}
h1{font-size:22px;margin:0 0 6px}
p.lead{color:#8C7A77;margin:0 0 20px}
label{display:block;font-size:13px;color:#514543;margin:14px 0 6px}
input[type=text],input[type=password]{width:100%;padding:10px 12px;border:1px solid #EED8D4;border-radius:10px;background:#FFF7F4;color:#3B2927;font-size:15px}
input:focus{outline:2px solid #F05047;outline-offset:0;border-color:#F05047}
.roles{display:flex;gap:10px}
.roles label{flex:1;margin:0;padding:10px;border:1px solid #EED8D4;border-radius:10px;background:#FFF7F4;cursor:pointer;text-align:center;font-size:14px}
.roles input{accent-color:#F05047;margin-right:6px}
button,.button{display:inline-block;margin-top:20px;width:100%;padding:11px 14px;border:0;border-radius:10px;background:#F05047;color:#FFFDFC;font-size:15px;font-weight:600;cursor:pointer;text-align:center;text-decoration:none}
button.secondary,.button.secondary{background:#FFF7F4;color:#C8433B;border:1px solid #F05047}
button:hover,.button:hover{filter:brightness(1.05)}
.error{background:#FDE6E3;color:#C8433B;border-radius:10px;padding:10px 12px;margin:0 0 12px}
.notice{background:#FFF0EB;color:#514543;border-radius:10px;padding:10px 12px;margin:0 0 12px}
.muted{color:#8C7A77;font-size:13px}
.links{margin-top:18px;font-size:13px;color:#8C7A77;text-align:center}
a{color:#C8433B}
.code{font:600 26px/1.2 ui-monospace,Menlo,Consolas,monospace;letter-spacing:4px;text-align:center;background:#FFF7F4;border:1px dashed #F05047;border-radius:12px;padding:14px;margin:12px 0}
textarea.link{width:100%;height:84px;padding:10px;border:1px solid #EED8D4;border-radius:10px;background:#FFF7F4;color:#514543;font:12px/1.4 ui-monospace,Menlo,Consolas,monospace;resize:none}
dl{display:grid;grid-template-columns:auto 1fr;gap:6px 16px;margin:0 0 8px}
dt{color:#8C7A77}
dd{margin:0}
hr{border:0;border-top:1px solid #F1DDD8;margin:22px 0}
)css";

} // namespace

QString HtmlPage::escape(const QString &text) {
    return text.toHtmlEscaped().replace(QChar('\''), QStringLiteral("&#39;"));
}

QString HtmlPage::document(const QString &title, const QString &body) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>%1 · %2</title><style>%3</style></head><body>"
               "<header><span class=\"dot\"></span><a class=\"brand\" href=\"/account/\">%2</a></header>"
               "<main>%4</main></body></html>\n")
        .arg(escape(title), escape(DISPLAY_NAME), QString::fromUtf8(STYLE), body);
}

} // namespace lintor::server
