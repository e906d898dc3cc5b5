#pragma once

#include <stdexcept>
#include <string>

namespace lintor {

// A success response whose body is not JSON. Deliberately not an ApiError: there is no server
// message to show, so callers report it the way they report any unexpected failure.
class InvalidResponseError : public std::runtime_error {
public:
    explicit InvalidResponseError(int status)
        : std::runtime_error("response body is not JSON (HTTP " + std::to_string(status) + ")"),
          m_status(status) {}

    int status() const { return m_status; }

private:
    int m_status;
};

} // namespace lintor
