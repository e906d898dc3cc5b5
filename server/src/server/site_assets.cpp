/*
 * Serves the website's style sheet, hand-off script and icon from string constants compiled into
 * the program, so no file is read at run time. A request path goes to find(), which compares it
 * with the three public paths and returns the matching text with its content type. The texts are
 * raw string literals, so quotes and backslashes need no escaping, but none may contain its own
 * closing delimiter. Class names and element ids in them must agree with the HTML of the pages
 * that load them.
 */
#include "server/site_assets.h"

namespace lintor::server {
namespace {

// The main column is the smaller of 440px and 92% of the window: a 400px window gives 368px, a
// 1000px one 440px. Long unbroken text such as an activation link would overflow that box, hence
// the overflow-wrap and word-break rules. The hr+form rule drops the button's 20px top margin
// where a form directly follows a line, since the line already brings 22px of its own.
const char *const STYLE = R"css(*{box-sizing:border-box}
body{margin:0;min-height:100vh;background:#FFF7F4;color:#3B2927;font:15px/1.6 "PingFang SC","Noto Sans CJK SC","Microsoft YaHei",sans-serif;display:flex;flex-direction:column;align-items:center}
header{width:100%;padding:18px 28px;display:flex;align-items:center;gap:10px}
header .brand{font-weight:700;font-size:18px;color:#3B2927;text-decoration:none}
header .dot{width:12px;height:12px;border-radius:50%;background:#F05047;display:inline-block}
main{width:min(440px,92vw);margin:24px 0 48px;background:#FFFDFC;border:1px solid #F1DDD8;border-radius:16px;padding:30px 32px;box-shadow:0 10px 30px rgba(59,41,39,.07)}
h1{font-size:22px;margin:0 0 6px}
p.lead{color:#8C7A77;margin:0 0 20px;overflow-wrap:anywhere}
label{display:block;font-size:13px;color:#514543;margin:14px 0 6px}
input[type=text],input[type=password]{width:100%;padding:10px 12px;border:1px solid #EED8D4;border-radius:10px;background:#FFF7F4;color:#3B2927;font-size:15px}
input:focus{outline:2px solid #F05047;outline-offset:0;border-color:#F05047}
.hint{color:#8C7A77;font-size:12px;margin:6px 0 0}
.hint code{font:600 12px ui-monospace,Menlo,Consolas,monospace;color:#514543;background:#FFF0EB;border-radius:4px;padding:0 4px}
.roles{display:flex;gap:10px}
.roles label{flex:1;margin:0;padding:10px;border:1px solid #EED8D4;border-radius:10px;background:#FFF7F4;cursor:pointer;text-align:center;font-size:14px}
.roles input{accent-color:#F05047;margin-right:6px}
button,.button{display:inline-block;margin-top:20px;width:100%;padding:11px 14px;border:0;border-radius:10px;background:#F05047;color:#FFFDFC;font-family:inherit;font-size:15px;font-weight:600;cursor:pointer;text-align:center;text-decoration:none}
button.secondary,.button.secondary{background:#FFF7F4;color:#C8433B;border:1px solid #F05047}
button.danger{background:#C8433B}
button:hover,.button:hover{filter:brightness(1.05)}
.error{background:#FDE6E3;color:#C8433B;border-radius:10px;padding:10px 12px;margin:0 0 12px;overflow-wrap:anywhere}
.notice{background:#FFF0EB;color:#514543;border-radius:10px;padding:10px 12px;margin:0 0 12px}
.muted{color:#8C7A77;font-size:13px}
.links{margin-top:18px;font-size:13px;color:#8C7A77;text-align:center}
a{color:#C8433B}
.code{font:600 26px/1.2 ui-monospace,Menlo,Consolas,monospace;letter-spacing:4px;text-align:center;background:#FFF7F4;border:1px dashed #F05047;border-radius:12px;padding:14px;margin:12px 0}
textarea.link{width:100%;height:84px;padding:10px;border:1px solid #EED8D4;border-radius:10px;background:#FFF7F4;color:#514543;font:12px/1.4 ui-monospace,Menlo,Consolas,monospace;resize:none;word-break:break-all}
dl{display:grid;grid-template-columns:auto 1fr;gap:6px 16px;margin:0 0 8px}
dt{color:#8C7A77}
dd{margin:0;overflow-wrap:anywhere}
hr{border:0;border-top:1px solid #F1DDD8;margin:22px 0}
hr+form>input[type=hidden]+button{margin-top:0}
@media (max-width:480px){header{padding:14px 18px}main{margin:8px 0 32px;padding:24px 20px}}
)css";

// Hands this page's activation link to the desktop pet without leaving the page, through a
// hidden frame: whatever the browser makes of a kezu:// address (a question, an error, nothing),
// the page with its button and copyable link stays, and so does every later form of the tab.
// The button does the same on a click; without scripts it is a plain link.
const char *const HANDOFF = R"js("use strict";
(function () {
  var text = document.getElementById("link");
  if (text) {
    text.addEventListener("click", function () { text.select(); });
  }
  var link = document.getElementById("activation");
  if (!link || link.getAttribute("href").indexOf("kezu://") !== 0) {
    return;
  }
  var frame = null;
  function open() {
    if (frame) {
      frame.remove();
    }
    frame = document.createElement("iframe");
    frame.hidden = true;
    frame.src = link.getAttribute("href");
    document.body.appendChild(frame);
  }
  link.addEventListener("click", function (event) {
    event.preventDefault();
    open();
  });
  open();
})();
)js";

// The circle has the same colour as the dot in the page header and the main buttons, so a new
// accent colour has to be changed here as well as in the style sheet.
const char *const ICON_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle cx="8" cy="8" r="6" fill="#F05047"/></svg>
)svg";

} // namespace

// Matches the whole path exactly, including case: "/static/site.css" is found, while
// "/static/Site.css" or a path with "?v=1" still attached is not. Each hit returns its own copy of
// the text, which the caller may keep or change.
std::optional<SiteAssets::Asset> SiteAssets::find(const QString &path) {
    if (path == QLatin1String(STYLE_SHEET))
        return Asset{"text/css; charset=utf-8", QByteArray(STYLE)};
    if (path == QLatin1String(HANDOFF_SCRIPT))
        return Asset{"text/javascript; charset=utf-8", QByteArray(HANDOFF)};
    // No charset is given here: SVG is XML, which is read as UTF-8 unless it declares otherwise.
    if (path == QLatin1String(ICON))
        return Asset{"image/svg+xml", QByteArray(ICON_SVG)};
    return std::nullopt;
}

} // namespace lintor::server
