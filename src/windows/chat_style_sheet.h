#pragma once

#include <QString>

namespace lintor {

// The application-wide sheet that gives the client its warm palette and styles the chat window
// by object name ("chatRoot", "chatMessages", "ownMessageBubble", ...). Rules stand in their
// cascade order: a later rule wins over an earlier one of equal weight.
QString chat_style_sheet();

// Rules the chat page sets on its own widgets (event-group toggles, reply strips, media bubbles,
// avatar buttons, the reference bar and inline upload rows). Set once on the page root rather
// than on each row, so building a hundred rows parses no sheet.
QString chat_page_style_sheet();

} // namespace lintor
