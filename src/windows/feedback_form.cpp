/*
 * Judges whether the entered values may be sent and turns them into the request body. The counter,
 * the length limits and the body share content(), so what is counted is what is sent. payload()
 * does not consult complete(); a caller has to do that first.
 */
#include "windows/feedback_form.h"

#include "common/constants.h"

#include <QSysInfo>
#include <QUrl>

namespace lintor {

QString FeedbackForm::content() const {
    if (kind != FeedbackKind::website)
        return text.trimmed();
    // The outer trim drops the last line break when the text is empty.
    return (QStringLiteral("【素材网站推荐】\n") + website.trimmed() + QChar('\n') + text.trimmed())
        .trimmed();
}

qsizetype FeedbackForm::count() const {
    // A QString's size counts UTF-16 units, so one emoji outside the basic plane would count as 2;
    // here it is 1.
    return content().toUcs4().size();
}

bool FeedbackForm::website_valid() const {
    const QString address = website.trimmed();
    for (const QChar character : address) {
        if (character.isSpace())
            return false;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty() &&
           url.userName().isEmpty() && url.password().isEmpty();
}

bool FeedbackForm::complete() const {
    const qsizetype characters = count();
    // The fixed first line alone is 8 characters, so a recommendation passes the minimum even with
    // empty fields; website_valid() is what holds it back.
    return characters >= MIN_CHARS && characters <= MAX_CHARS &&
           (kind != FeedbackKind::website || website_valid());
}

Json FeedbackForm::payload(const std::optional<QString> &screenshot) const {
    return Json{
        {"kind", ustr(kind_code(kind))},      {"content", ustr(content())},
        {"contact", ustr(contact.trimmed())}, {"client_version", ustr(CLIENT_VERSION)},
        {"platform", ustr(platform())},       {"screenshot", screenshot ? Json(ustr(*screenshot)) : Json()}};
}

QString FeedbackForm::kind_code(FeedbackKind kind) {
    switch (kind) {
    case FeedbackKind::problem:
        return QStringLiteral("problem");
    case FeedbackKind::other:
        return QStringLiteral("other");
    // Both share one code; only the first line from content() tells a recommendation apart.
    case FeedbackKind::suggestion:
    case FeedbackKind::website:
        break;
    }
    return QStringLiteral("suggestion");
}

QString FeedbackForm::platform() {
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("winnt"))
        return QStringLiteral("Windows ") + QSysInfo::productVersion();
    QString name = kernel;
    if (kernel == QLatin1String("darwin"))
        name = QStringLiteral("Darwin");
    else if (kernel == QLatin1String("linux"))
        name = QStringLiteral("Linux");
    else if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name + QChar(' ') + QSysInfo::kernelVersion();
}

} // namespace lintor
