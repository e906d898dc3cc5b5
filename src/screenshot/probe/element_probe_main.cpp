// lintor-element-probe: answers the screenshot overlay's questions about the interface elements
// under the pointer, one JSON line in, one JSON line out (see ElementSnapper). It runs in its own
// process so that an application whose accessibility provider hangs can only hang this probe,
// which the overlay then kills. It ends when its input is closed.
#include "screenshot/probe/atspi_element_walker.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Longer request lines are not the overlay's.
constexpr size_t MAX_REQUEST_BYTES = 4096;

nlohmann::json answer(lintor::probe::AtspiElementWalker &walker, const std::string &line) {
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("id") || !request["id"].is_number_integer())
        return nullptr;
    nlohmann::json result = {{"id", request["id"]}, {"rects", nlohmann::json::array()}};
    const auto &window = request.value("hwnd", nlohmann::json());
    const auto &x = request.value("x", nlohmann::json());
    const auto &y = request.value("y", nlohmann::json());
    if (!window.is_number_unsigned() || !x.is_number_integer() || !y.is_number_integer())
        return result;
    const auto handle = window.get<unsigned long long>();
    if (handle > 0xFFFFFFFFull)
        return result;
    for (const lintor::probe::Box &box : walker.elements_at(uint32_t(handle), x.get<int>(), y.get<int>()))
        result["rects"].push_back({box[0], box[1], box[2], box[3]});
    return result;
}

} // namespace

int main() {
    std::ios::sync_with_stdio(false);
    lintor::probe::AtspiElementWalker walker;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.size() > MAX_REQUEST_BYTES)
            continue;
        const nlohmann::json result = answer(walker, line);
        if (result.is_null())
            continue;
        std::cout << result.dump() << '\n' << std::flush;
    }
    return 0;
}
