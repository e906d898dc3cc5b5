/*
 * Prints JSON with one fixed spacing, parses it without exceptions and reads loosely typed values
 * out of it. Parsing runs the depth scan before the library builds anything, so a parsed value
 * stays shallow enough for the recursive writer. The readers answer with an empty optional, empty
 * text or a shared null when a value does not fit, so callers can chain them on unchecked input.
 */
#include "common/json.h"

#include <limits>

namespace lintor {
namespace {

// Recurses only for containers, because the library's compact form has no spaces after commas and
// colons: {"a":[1,2]} comes out as {"a": [1, 2]}.
void write(const Json &value, std::string &out) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            // Dumping the key as a JSON string escapes quotes and control characters; the replace
            // handler substitutes invalid UTF-8, where the default handler would throw.
            out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            write(it.value(), out);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &item : value) {
            if (!first)
                out += ", ";
            first = false;
            write(item, out);
        }
        out += ']';
        break;
    }
    default:
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        break;
    }
}

} // namespace

std::string dump_json(const Json &value) {
    std::string out;
    write(value, out);
    return out;
}

QString dump_json_qstring(const Json &value) {
    return qstr(dump_json(value));
}

bool json_depth_within(std::string_view text, int limit) {
    // Quotes, backslashes and brackets are ASCII, and no byte of a multi-byte UTF-8 sequence is,
    // so the bytes can be read one by one.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // The byte after a backslash is skipped, so the quote in "a\"[" does not end the
            // string and the bracket is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // With a limit of 2, [[1]] passes and [[[1]]] stops at the third bracket.
            if (++depth > limit)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

std::optional<Json> parse_json(std::string_view text) {
    if (!json_depth_within(text))
        return std::nullopt;
    // The final false turns exceptions off: a syntax error yields a discarded value instead.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> parse_json(const QString &text) {
    return parse_json(ustr(text));
}

QString json_text(const Json &value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return qstr(value.get<std::string>());
    return dump_json_qstring(value);
}

std::optional<qint64> json_integer(const Json &value) {
    // Unsigned numbers must be tested first: is_number_integer is true for them too, and reading
    // 2^63 as qint64 would turn it negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        if (number > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_string()) {
        bool ok = false;
        const qint64 number = qstr(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

const Json &json_member(const Json &object, std::string_view key) {
    // Static because a reference to it is returned. A found member is a reference into `object`,
    // so `object` must outlive the result.
    static const Json null_value;
    if (!object.is_object())
        return null_value;
    auto it = object.find(std::string(key));
    return it == object.end() ? null_value : *it;
}

} // namespace lintor
