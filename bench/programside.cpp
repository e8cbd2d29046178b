#include "programside.h"

#include "accounts/accountboxes.h"
#include "accounts/accountfile.h"
#include "app/fmain.h"
#include "app/modulestate.h"
#include "app/windowsession.h"
#include "watch/roundaccount.h"
#include "watch/watch.h"
#include "watch/watchedaccount.h"
#include "inputlatencyprobe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

// Under callgrind (--instr-atstart=no) only the measured check is counted.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

constexpr int WatchdogMs = 1000;
constexpr int ExposeLimitMs = 5000;

// Calls seen whenever the watched object receives an event of the type, before it handles it.
class EventWatch : public QObject {
public:
    EventWatch(QObject *watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type), m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

// The main window with a default account that points at the server, its
// files in the folder given (kept, as a user's are from one start to the
// next) or, without one, in a temporary folder.
class ProgramUnderTest {
public:
    ProgramUnderTest(quint16 port, const QString &folder)
    {
        if (folder.isEmpty())
            m_temporary.emplace();
        m_path = folder.isEmpty() ? m_temporary->path() : folder;
        const QString accountFile = QDir(m_path).filePath(QStringLiteral("account.cfg"));
        QLineEdit login(QStringLiteral("tallybox"));
        QLineEdit secret(QStringLiteral("prova-E2E-42"));
        QLineEdit host(QStringLiteral("127.0.0.1"));
        QLineEdit portBox(QString::number(port));
        m_ready = (!m_temporary || m_temporary->isValid())
            && (QFileInfo::exists(accountFile)
                || WriteAccountFile(accountFile, AccountBoxes{&login, &secret, &host, &portBox})
                       == AccountWriteResult::Written);
        if (!m_ready)
            return;
        window.Load(m_path);
        window.show();
        m_ready = waitUntilExposed();
    }

    bool ready() const { return m_ready; }
    void clickLook() { QTest::mouseClick(window.Look, Qt::LeftButton); }

    // The check waits inside its own click; the only way out of a measurement
    // that is over, or of a box that nobody will answer, is to end the
    // process there, without destructors: a temporary folder goes first.
    [[noreturn]] void endProcess(int status)
    {
        if (m_temporary)
            m_temporary->remove();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }

    FMain window;

private:
    // As a user clicks once the window is there: no polling pause after it,
    // which a measurement from the process's start would count.
    bool waitUntilExposed()
    {
        QWindow *handle = window.windowHandle();
        if (!handle)
            return false;
        if (handle->isExposed())
            return true;
        QEventLoop loop;
        const EventWatch exposed(handle, QEvent::Expose, [&loop, handle] {
            if (handle->isExposed())
                loop.quit();
        });
        QTimer::singleShot(ExposeLimitMs, &loop, &QEventLoop::quit);
        loop.exec();
        return handle->isExposed();
    }

    std::optional<QTemporaryDir> m_temporary;
    QString m_path;
    bool m_ready = false;
};

// VmHWM: the most resident memory the process has had.
qint64 PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 ProcessorTimeUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
           + usage.ru_stime.tv_usec;
}

} // namespace

int MeasureCheck(quint16 port, int expectedRows, const QString &folder)
{
    ProgramUnderTest program(port, folder);
    if (!program.ready()) {
        std::fprintf(stderr, "the program's window did not come up\n");
        return 1;
    }
    QTreeWidget *list = program.window.lvMessaggi;
    InputLatencyProbe input;
    QEventLoop untilLastRow;
    // The click is made when the mouse button comes up; the check starts on
    // it. Pressing only repaints the button.
    QElapsedTimer clock;
    qint64 startUs = 0;
    QObject::connect(program.window.Look, &QPushButton::released, list, [&] {
        clock.start();
        CALLGRIND_START_INSTRUMENTATION;
        startUs = ProcessorTimeUs();
        input.start();
    });
    qint64 lastRowNs = -1;
    qint64 usedUs = 0;
    qint64 usedSinceStartUs = 0;
    double doneAtMs = 0;
    bool painted = false;
    // The user sees the whole list once it has painted itself after the last
    // row came and the check ended; the clock stops when that paint is over.
    const EventWatch paints(list->viewport(), QEvent::Paint, [&] {
        if (painted || !clock.isValid() || list->topLevelItemCount() != expectedRows
            || program.window.session()->operation() != WindowSession::Operation::None)
            return;
        painted = true;
        QMetaObject::invokeMethod(
            list,
            [&] {
                lastRowNs = clock.nsecsElapsed();
                doneAtMs = std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
                // The probe's own thread stands for the user's input, not for the program.
                const qint64 probeUs = input.posterProcessorUs();
                const qint64 nowUs = ProcessorTimeUs();
                usedUs = nowUs - startUs - probeUs;
                usedSinceStartUs = nowUs - probeUs;
                CALLGRIND_STOP_INSTRUMENTATION;
                input.finish();
                untilLastRow.quit();
            },
            Qt::QueuedConnection);
    });
    // An error box would wait for a click for ever.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&program] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            const auto *message = qobject_cast<QMessageBox *>(box);
            std::fprintf(stderr, "the check stopped at a box: %s\n",
                         qPrintable(message ? message->text() : box->windowTitle()));
            program.endProcess(1);
        }
    });
    watchdog.start(WatchdogMs);

    program.clickLook();
    // A check that does not wait inside its click goes on in the event loop;
    // the parent's time limit ends one that never lists every row.
    if (lastRowNs < 0)
        untilLastRow.exec();
    watchdog.stop();

    const int rows = list->topLevelItemCount();
    std::printf("elapsed_ms=%.1f done_at_ms=%.3f cpu_ms=%.1f cpu_since_start_ms=%.1f rows=%d peak_kib=%lld "
                "input_p95_ms=%.1f input_samples=%zu\n",
                lastRowNs / 1e6, doneAtMs, usedUs / 1e3, usedSinceStartUs / 1e3, rows, PeakResidentKiB(),
                input.percentileMs(95), input.samples());
    if (rows != expectedRows)
        std::fprintf(stderr, "the check listed %d rows, not %d\n", rows, expectedRows);
    // Closing the window is no part of the measurement.
    program.endProcess(rows == expectedRows ? 0 : 1);
}

int MeasureSilentWait(quint16 port, int seconds)
{
    ProgramUnderTest program(port, QString());
    if (!program.ready()) {
        std::fprintf(stderr, "the program's window did not come up\n");
        return 1;
    }
    QElapsedTimer clock;
    qint64 startUs = 0;
    QTimer::singleShot(seconds * 1000, [&] {
        const qint64 usedUs = ProcessorTimeUs() - startUs;
        const qint64 wallUs = clock.nsecsElapsed() / 1000;
        // Still waiting for the greeting (the check still on, no error box):
        // nothing but the wait was measured.
        const bool waiting = program.window.Quit->isVisible() && QApplication::activeModalWidget() == nullptr;
        std::printf("cpu_ms=%.2f wall_ms=%.1f waiting=%d\n", usedUs / 1e3, wallUs / 1e3, waiting ? 1 : 0);
        program.endProcess(waiting ? 0 : 1);
    });
    clock.start();
    startUs = ProcessorTimeUs();
    program.clickLook();
    // A check that does not wait inside its click waits in the event loop;
    // the measurement ends the process either way.
    return QApplication::exec();
}

int MeasureWatchRounds(const QString &folder)
{
    FMain window;
    window.Load(folder);
    window.show();
    const QList<WatchedAccount *> accounts = window.watch()->accounts();
    if (accounts.isEmpty()) {
        std::fprintf(stderr, "no watched accounts in %s\n", qPrintable(folder));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    struct WatchRound {
        qint64 firstDueMs = -1;
        qint64 lastEndMs = -1;
        int ended = 0;
        int failed = 0;
    };
    // The first two as the schedules bring them, the third all due at once again.
    WatchRound rounds[3];
    int current = 0;
    qint64 idleFromUs = 0;
    qint64 idleFromMs = 0;
    qint64 idleCpuUs = -1;
    qint64 idleWallMs = 0;
    QEventLoop loop;
    for (WatchedAccount *account : accounts) {
        QObject::connect(&account->schedule(), &WatchSchedule::due, &loop, [&] {
            WatchRound &round = rounds[current];
            if (round.firstDueMs >= 0)
                return;
            round.firstDueMs = clock.elapsed();
            if (current == 1) {
                idleCpuUs = ProcessorTimeUs() - idleFromUs;
                idleWallMs = clock.elapsed() - idleFromMs;
            }
        });
        QObject::connect(&account->check(), &BackgroundCheck::finished, &loop, [&](const RoundResult &result) {
            WatchRound &round = rounds[current];
            round.lastEndMs = clock.elapsed();
            round.failed += result.outcome == RoundResult::Outcome::Done ? 0 : 1;
            if (++round.ended == int(accounts.size()))
                loop.quit();
        });
    }
    // Between the rounds: from a second after the first ended to the next one due.
    const auto settle = [&] {
        QTimer::singleShot(1000, &loop, [&] {
            idleFromUs = ProcessorTimeUs();
            idleFromMs = clock.elapsed();
        });
    };
    for (current = 0; current < 2; ++current) {
        loop.exec();
        if (current == 0)
            settle();
    }
    // Each account's next round is timed from the end of its last one: the
    // second round comes spread out as the first one ended. Over a warm
    // server now, every account due at the same moment.
    current = 2;
    for (WatchedAccount *account : accounts)
        emit account->schedule().due();
    loop.exec();

    // Each account alone, on a round of its own.
    qint64 slowestMs = 0;
    qint64 sumMs = 0;
    int soloFailed = 0;
    for (WatchedAccount *account : accounts) {
        const RoundAccount prepared = FileRoundAccount(account->path());
        if (!std::holds_alternative<WatchAccount>(prepared)) {
            ++soloFailed;
            continue;
        }
        BackgroundCheck alone(Module().AppPath);
        QEventLoop wait;
        QObject::connect(&alone, &BackgroundCheck::finished, &wait, [&](const RoundResult &result) {
            soloFailed += result.outcome == RoundResult::Outcome::Done ? 0 : 1;
            wait.quit();
        });
        const qint64 startMs = clock.elapsed();
        alone.Start(std::get<WatchAccount>(prepared));
        wait.exec();
        const qint64 ms = clock.elapsed() - startMs;
        slowestMs = std::max(slowestMs, ms);
        sumMs += ms;
    }
    std::printf("accounts=%d first_ms=%lld warm_ms=%lld idle_cpu_ms=%.2f idle_wall_ms=%lld solo_slowest_ms=%lld "
                "solo_sum_ms=%lld failed=%d\n",
                int(accounts.size()), rounds[0].lastEndMs - rounds[0].firstDueMs,
                rounds[2].lastEndMs - rounds[2].firstDueMs, idleCpuUs / 1e3, idleWallMs, slowestMs, sumMs,
                rounds[0].failed + rounds[1].failed + rounds[2].failed + soloFailed);
    std::fflush(stdout);
    std::_Exit(0);
}
