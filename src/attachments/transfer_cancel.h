#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace lintor {

// The failure of a transfer that was asked to stop. It carries "已取消", but a dialog that was
// cancelled shows nothing: the text only matters to callers that report it anyway.
class TransferCancelled : public std::runtime_error {
public:
    TransferCancelled();
    QString message() const;
};

// Set from the GUI thread, read by the transfer threads before every piece they move. A fresh
// flag is made for every start of a transfer, so a retry never sees the previous run's cancel.
class CancelFlag {
public:
    void set() { m_set.store(true, std::memory_order_release); }
    bool is_set() const { return m_set.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_set{false};
};
using CancelToken = std::shared_ptr<CancelFlag>;

// Throws TransferCancelled when `flag` is given and set.
void check_cancel(const CancelFlag *flag);
inline void check_cancel(const CancelToken &flag) {
    check_cancel(flag.get());
}

} // namespace lintor
