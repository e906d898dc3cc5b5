/*
 * Turns the choice into one blocking request, which the base class receives as a job: a DELETE
 * without a body for an empty choice, otherwise a PUT with one JSON field. The strings are
 * captured by value, but the client is a raw pointer and must outlive the job.
 */
#include "app/avatar_update_worker.h"

#include "common/value_error.h"
#include "net/api_client.h"

namespace lintor {

AvatarUpdateWorker::AvatarUpdateWorker(ApiClient *api, const QString &token, const QString &choice,
                                       const QStringList &preset_ids, QObject *parent)
    : AccountUpdateWorker(
          token,
          [api, token, choice, preset_ids]() -> Json {
              const QString path = QStringLiteral("/api/me/avatar");
              if (choice.isEmpty())
                  return api->request(QStringLiteral("DELETE"), path, token);
              RequestOptions options;
              options.timeout_seconds = 30;
              // The prefix is five characters long, so "meme:42" sends meme_id "42".
              if (choice.startsWith(QLatin1String("meme:"))) {
                  options.json = Json::object({{"meme_id", ustr(choice.mid(5))}});
              } else if (preset_ids.contains(choice)) {
                  options.json = Json::object({{"avatar_id", ustr(choice)}});
              } else {
                  // An unknown id fails here, before any request is sent.
                  throw ValueError(QStringLiteral("请选择系统内置头像"));
              }
              return api->request(QStringLiteral("PUT"), path, token, options);
          },
          parent) {}

} // namespace lintor
