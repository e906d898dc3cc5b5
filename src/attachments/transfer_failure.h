#pragma once

#include <QString>

namespace lintor {

// The text the user sees for the failure being handled; call only inside a catch block. A
// failure with a text meant for the user (ApiError, ValueError, InvalidResponseError) shows it, a
// cancelled transfer "已取消", anything else "传输失败，请重试".
QString transfer_failure_text();

} // namespace lintor
