// Stands in for lintor-element-probe in the snapper's tests: `fake_element_probe MODE LOG`.
// It writes its process id and then every request line to LOG, and in MODE:
//   answer  two rectangles around the point (and a tiny one that must be dropped)
//   slow    the same after 300 ms
//   hang    never answers
//   junk    nonsense and answers for other ids first, then one answer with one good rectangle
//           among bad entries
//   exit    ends at once
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "answer";
    std::ofstream log(argc > 2 ? argv[2] : "/dev/null", std::ios::app);
    log << getpid() << '\n' << std::flush;
    if (mode == "exit")
        return 3;
    std::string line;
    while (std::getline(std::cin, line)) {
        log << line << '\n' << std::flush;
        if (mode == "hang") {
            std::this_thread::sleep_for(std::chrono::hours(1));
            continue;
        }
        const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
        const int x = request.value("x", 0), y = request.value("y", 0);
        const long long id = request.value("id", 0LL);
        if (mode == "slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (mode == "junk") {
            std::cout << "not json\n[1, 2, 3]\n{\"id\": \"x\"}\n" << std::string(200000, '{') << '\n';
            std::cout << nlohmann::json({{"id", id + 1}, {"rects", {{0, 0, 50, 50}}}}).dump() << '\n';
            std::cout << nlohmann::json({{"id", id},
                                         {"rects",
                                          {{1, 2, 3},
                                           "a",
                                           {1e300, 0, 10, 10},
                                           {0, 0, 10, 10, 5},
                                           {x - 20, y - 20, 40, 40},
                                           {"0", 0, 10, 10}}}})
                             .dump()
                      << '\n'
                      << std::flush;
            continue;
        }
        std::cout << nlohmann::json(
                         {{"id", id},
                          {"rects", {{x - 150, y - 150, 300, 300}, {x - 15, y - 15, 30, 30}, {x, y, 2, 2}}}})
                         .dump()
                  << '\n'
                  << std::flush;
    }
    return 0;
}
