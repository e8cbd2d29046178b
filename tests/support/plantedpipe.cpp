/*
 * Creates a FIFO with owner read and write bits and, only if that worked, a watcher thread that
 * polls it until destruction. The destructor sets m_stopping under the mutex and notifies, so the
 * thread leaves its wait at once rather than after a full interval.
 */
#include "plantedpipe.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace {
// A reader that opens without waiting is gone again long before this.
constexpr std::chrono::milliseconds LookInterval(200);
} // namespace

PlantedPipe::PlantedPipe(const QString &path)
    : m_path(QFile::encodeName(path))
    , m_planted(::mkfifo(m_path.constData(), S_IRUSR | S_IWUSR) == 0)
{
    if (m_planted)
        m_watcher = std::thread([this] { Watch(); });
}

PlantedPipe::~PlantedPipe()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_watcher.joinable())
        m_watcher.join();
}

bool PlantedPipe::standing() const
{
    struct stat status {};
    return ::lstat(m_path.constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

void PlantedPipe::Watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // wait_for returns true as soon as m_stopping is set, ending the loop, and false after each
    // 200 ms interval.
    while (!m_wake.wait_for(lock, LookInterval, [this] { return m_stopping; })) {
        // Opens only while a reader has the pipe open.
        const int descriptor = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            m_released = true;
            ::close(descriptor);
        }
    }
}
