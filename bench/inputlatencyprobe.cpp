/*
 * Times how long this object's thread takes to handle events posted to it from a second thread.
 * start() launches that thread, which posts a StampedEvent every PostingInterval for as long as
 * m_posting holds; each event carries the steady-clock time at which it was made. event() records
 * the gap from that time to the handling while m_counting holds. finish() clears both flags, the
 * destructor joins the thread, and percentileMs() ranks the recorded delays.
 */
#include "inputlatencyprobe.h"

#include <QCoreApplication>
#include <QEvent>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds PostingInterval(10);

class StampedEvent : public QEvent {
public:
    explicit StampedEvent(int type) : QEvent(QEvent::Type(type)) {}
    const Clock::time_point posted = Clock::now();
};

} // namespace

InputLatencyProbe::InputLatencyProbe() : m_type(QEvent::registerEventType()) {}

InputLatencyProbe::~InputLatencyProbe()
{
    m_posting = false;
    if (m_poster.joinable())
        m_poster.join();
}

void InputLatencyProbe::start()
{
    m_counting = true;
    m_posting = true;
    m_poster = std::thread([this] {
        // Each turn sleeps until next plus one interval, and next then moves on by one interval,
        // so postings stay on a fixed schedule from the first one (t, t+10, t+20 ms…) and a late
        // wake does not push the later ones back.
        for (Clock::time_point next = Clock::now(); m_posting; next += PostingInterval) {
            QCoreApplication::postEvent(this, new StampedEvent(m_type));
            std::this_thread::sleep_until(next + PostingInterval);
        }
    });
}

void InputLatencyProbe::finish()
{
    m_counting = false;
    m_posting = false;
}

qint64 InputLatencyProbe::posterProcessorUs()
{
    clockid_t clock{};
    timespec used{};
    // Returns 0 when the thread was never started or was already joined, or when its processor
    // clock cannot be read.
    if (!m_poster.joinable() || pthread_getcpuclockid(m_poster.native_handle(), &clock) != 0
        || clock_gettime(clock, &used) != 0)
        return 0;
    return qint64(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
}

double InputLatencyProbe::percentileMs(double percent) const
{
    if (m_delaysMs.empty())
        return 0;
    std::vector<double> sorted = m_delaysMs;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: 95 over 40 delays gives ceil(38) = 38, which is index 37. The clamp makes 0
    // percent give the smallest delay.
    const auto rank = std::size_t(std::ceil(percent / 100 * double(sorted.size())));
    return sorted.at(std::clamp<std::size_t>(rank, 1, sorted.size()) - 1);
}

bool InputLatencyProbe::event(QEvent *event)
{
    if (event->type() != m_type)
        return QObject::event(event);
    if (m_counting) {
        const Clock::time_point posted = static_cast<StampedEvent *>(event)->posted;
        const std::chrono::duration<double, std::milli> delay = Clock::now() - posted;
        m_delaysMs.push_back(delay.count());
    }
    // Every probe event is taken here, counted or not, so none reaches QObject::event.
    return true;
}
