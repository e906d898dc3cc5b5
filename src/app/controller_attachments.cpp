// Pictures, files and links. Links go out as messages; picture and file transfers are not part of
// this build yet, so a drop or paste of one says so on the pet instead of doing nothing, and the
// attempt ends there: the pet leaves the pose it took for the drop.
#include "app/application_controller.h"

#include "pet/pet_window.h"
#include "widgets/image_viewer.h"

#include <QFileInfo>
#include <QUrl>

namespace lintor {
namespace {

const QString NOT_YET = QStringLiteral("暂时还不能发送图片和文件，先发句话吧");

} // namespace

void ApplicationController::send_pasted_image() {
    m_pet->finish_image_send(false, NOT_YET);
}

void ApplicationController::send_dropped_image(const QString &) {
    m_pet->finish_image_send(false, NOT_YET);
}

void ApplicationController::send_remote_image(const QString &) {
    m_pet->finish_image_send(false, NOT_YET);
}

void ApplicationController::send_dropped_file(const QString &) {
    m_pet->finish_image_send(false, NOT_YET);
}

void ApplicationController::send_link_message(const QString &raw_url) {
    if (!has_partner()) {
        m_pet->composer().show_pairing_hint();
        return;
    }
    const QString url = raw_url.trimmed();
    const QUrl parsed(url);
    const QString scheme = parsed.scheme();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || parsed.host().isEmpty()) {
        m_pet->finish_image_send(false, QStringLiteral("链接格式不正确"));
        return;
    }
    if (m_update_in_progress) {
        m_pet->finish_image_send(false, QStringLiteral("需要完成更新后才能继续发送"));
        return;
    }
    if (!m_user.is_object() || !m_realtime || !m_chat_page) {
        m_pet->finish_image_send(false, QStringLiteral("登录并邀请 TA 后才能发送链接"));
        return;
    }
    const QString content = dump_json_qstring(Json::object({{"url", ustr(url)}}));
    send_procedure(QStringLiteral("link"), content, content, nullptr);
    m_pet->finish_image_send(true, QStringLiteral("链接已经递给 TA 啦"));
}

void ApplicationController::open_local_image(const QString &path) {
    if (path.isEmpty() || !QFileInfo(path).isFile() || path.endsWith(QLatin1String(".thumb.webp")))
        return;
    if (m_image_viewer->show_image(path)) {
        m_image_viewer->show();
        m_image_viewer->raise();
        m_image_viewer->activateWindow();
    }
}

} // namespace lintor
