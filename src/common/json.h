#pragma once

#include <nlohmann/json.hpp>

#include <QMetaType>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace lintor {

// The one JSON type for protocol frames, message contents and stored values: members keep the
// order in which they were read or inserted.
using Json = nlohmann::ordered_json;

// Serialises `value` in the form every stored and sent value uses: ", " between members and
// items, ": " after keys, non-ASCII characters written as UTF-8 rather than escaped.
std::string dump_json(const Json &value);
QString dump_json_qstring(const Json &value);

// Deeper nesting than any value this program reads or writes. Copying, comparing, printing and
// freeing a value recurse once per level, so a deeper text from outside could exhaust the stack
// of whichever thread touched it.
inline constexpr int MAX_JSON_DEPTH = 64;

// Whether no array or object in `text` opens below `limit` levels. A scan of the raw text that
// builds nothing, so it is safe on any input; it does not check that the text is JSON.
bool json_depth_within(std::string_view text, int limit = MAX_JSON_DEPTH);

// Parses JSON text; absent when the text is not valid JSON or nests deeper than MAX_JSON_DEPTH
// (refused before anything is built). Never throws.
std::optional<Json> parse_json(std::string_view text);
std::optional<Json> parse_json(const QString &text);

// Conversions at the Qt boundary (UTF-8 both ways).
inline QString qstr(const std::string &text) {
    return QString::fromStdString(text);
}
inline std::string ustr(const QString &text) {
    return text.toStdString();
}

// Text of a JSON value as a caller would print it: strings as they are, null and absent as empty
// text, everything else in its JSON form.
QString json_text(const Json &value);

// An integer, or its decimal text as some servers send ids and sequence numbers; absent for
// anything else, an unsigned value beyond qint64 included.
std::optional<qint64> json_integer(const Json &value);

// The member `key` of `object` when `object` is an object that has it, else null.
const Json &json_member(const Json &object, std::string_view key);

} // namespace lintor

// Frames and records cross threads in queued signals as this one type.
Q_DECLARE_METATYPE(lintor::Json)
