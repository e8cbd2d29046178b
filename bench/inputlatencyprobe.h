#pragma once

#include <QObject>

#include <atomic>
#include <thread>
#include <vector>

// How late the window's thread answers what arrives from outside while it
// is busy: a thread of its own posts an event every 10 ms, as input comes
// at any moment, and each is timed from its posting to its handling.
class InputLatencyProbe : public QObject {
public:
    InputLatencyProbe();
    ~InputLatencyProbe() override;

    void start();
    // Events handled after this are not counted.
    void finish();
    // The given percentile of the delays, in milliseconds (0 without any).
    double percentileMs(double percent) const;
    std::size_t samples() const { return m_delaysMs.size(); }
    // Processor time of the posting thread so far: the probe's, not the program's.
    qint64 posterProcessorUs();

protected:
    bool event(QEvent *event) override;

private:
    const int m_type;
    std::thread m_poster;
    std::atomic<bool> m_posting = false;
    bool m_counting = false;
    std::vector<double> m_delaysMs;
};
