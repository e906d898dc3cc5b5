#pragma once

#include <QObject>

namespace lintor {

// Says on stderr when a window has painted its first frame, for the start-up benchmark, which
// starts whole processes and needs to know when the user would see something. Only when the
// environment variable LINTOR_REPORT_FIRST_FRAME is set; otherwise watch() does nothing. The line
// reads "lintor-first-frame <ns>", the CLOCK_MONOTONIC time in nanoseconds, written on the event
// loop's turn after the paint, once the frame has been handed to the window system.
class FirstFrameReport : public QObject {
    Q_OBJECT

public:
    static void watch(QObject *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FirstFrameReport(QObject *window);
};

} // namespace lintor
