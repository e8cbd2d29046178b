#include "signin/glibcontextpump.h"

#include <QAbstractEventDispatcher>
#include <QLibrary>
#include <QSocketNotifier>

#include <algorithm>

namespace {
// GLib's entry points for running a main context from another loop. A GPollFD
// is laid out as struct pollfd on Unix.
struct GLibEntries {
    using Context = void *;
    Context (*contextDefault)() = nullptr;
    int (*acquire)(Context) = nullptr;
    void (*release)(Context) = nullptr;
    int (*prepare)(Context, int *priority) = nullptr;
    int (*query)(Context, int priority, int *timeout, pollfd *fds, int count) = nullptr;
    int (*check)(Context, int priority, pollfd *fds, int count) = nullptr;
    void (*dispatch)(Context) = nullptr;

    bool complete() const { return contextDefault && acquire && release && prepare && query && check && dispatch; }
};

const GLibEntries &GLib()
{
    static const GLibEntries entries = [] {
        GLibEntries found;
        QLibrary library(QStringLiteral("glib-2.0"), 0);
        if (!library.load())
            return found;
        const auto resolve = [&library](auto &entry, const char *name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(library.resolve(name));
        };
        resolve(found.contextDefault, "g_main_context_default");
        resolve(found.acquire, "g_main_context_acquire");
        resolve(found.release, "g_main_context_release");
        resolve(found.prepare, "g_main_context_prepare");
        resolve(found.query, "g_main_context_query");
        resolve(found.check, "g_main_context_check");
        resolve(found.dispatch, "g_main_context_dispatch");
        return found;
    }();
    return entries;
}

bool QtRunsOnGLib(const QAbstractEventDispatcher *dispatcher)
{
    return dispatcher->inherits("QEventDispatcherGlib");
}

bool SameFiles(const std::vector<pollfd> &a, const std::vector<pollfd> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const pollfd &x, const pollfd &y) { return x.fd == y.fd && x.events == y.events; });
}
}

GLibContextPump::GLibContextPump()
{
    QAbstractEventDispatcher *const dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || QtRunsOnGLib(dispatcher) || !GLib().complete())
        return;
    void *const candidate = GLib().contextDefault();
    if (!GLib().acquire(candidate))
        return;
    context = candidate;
    timer.setSingleShot(true);
    // GLib wakes its poll only for sources added by other threads: what Qt's
    // handlers add here is found by preparing again before Qt sleeps. The
    // notifiers and the timer only wake Qt up for that.
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &GLibContextPump::runReady);
    prepare();
}

GLibContextPump::~GLibContextPump()
{
    if (!context)
        return;
    // Closes the iteration under way; what is ready is dispatched by the next pump.
    poll(fds.data(), nfds_t(fds.size()), 0);
    GLib().check(context, priority, fds.data(), int(fds.size()));
    GLib().release(context);
}

void GLibContextPump::runReady()
{
    poll(fds.data(), nfds_t(fds.size()), 0);
    if (GLib().check(context, priority, fds.data(), int(fds.size())))
        GLib().dispatch(context);
    prepare();
}

void GLibContextPump::prepare()
{
    GLib().prepare(context, &priority);
    std::vector<pollfd> wanted(fds.size());
    int timeout = -1;
    int count = GLib().query(context, priority, &timeout, wanted.data(), int(wanted.size()));
    if (count > int(wanted.size())) {
        wanted.resize(size_t(count));
        count = GLib().query(context, priority, &timeout, wanted.data(), count);
    }
    wanted.resize(size_t(count));
    watch(wanted);
    if (timeout >= 0)
        timer.start(timeout);
    else
        timer.stop();
}

void GLibContextPump::watch(const std::vector<pollfd> &wanted)
{
    const bool same = SameFiles(fds, wanted);
    fds = wanted;
    if (same)
        return;
    // The notifier being handled may be emitting still.
    for (std::unique_ptr<QSocketNotifier> &notifier : notifiers) {
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }
    notifiers.clear();
    for (const pollfd &fd : fds)
        notifiers.push_back(std::make_unique<QSocketNotifier>(
            fd.fd, fd.events & POLLOUT ? QSocketNotifier::Write : QSocketNotifier::Read));
}
