#include "signin/keyring.h"

#include "signin/glibcontextpump.h"
#include "signin/keyringreason.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace Keyring {
namespace {
// Long enough to type the keyring's own password when it asks to be
// unlocked, short enough that a service that never answers does not hold the
// program for good.
constexpr int AnswerTimeOutMs = 60000;

template <typename Job>
std::unique_ptr<Job> NewJob(const QString &key)
{
    auto job = std::make_unique<Job>(Service);
    job->setKey(key);
    job->setAutoDelete(false);
    // Never the library's unencrypted fallback: without a keyring the user
    // chooses where the password goes.
    job->setInsecureFallback(false);
    return job;
}

// Starts the job and waits for its answer.
template <typename Job>
Answer Run(std::unique_ptr<Job> &job)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(AnswerTimeOutMs, &loop, &QEventLoop::quit);
    // libsecret answers through GLib's main context, which Qt's own
    // dispatcher would never run.
    const GLibContextPump pump;
    job->start();
    // A job may finish within start(), before the loop would run.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    Answer answer;
    if (!finished) {
        answer.error = QStringLiteral("il portachiavi non ha risposto");
        // QtKeychain runs one job at a time: deleted while libsecret still
        // holds it, the job would keep the next ones waiting.
        job->disconnect(&loop);
        job.release()->setAutoDelete(true);
        return answer;
    }
    switch (job->error()) {
    case QKeychain::NoError:
        answer.status = Status::Done;
        break;
    case QKeychain::EntryNotFound:
        answer.status = Status::NotFound;
        break;
    default:
        answer.error = KeyringReason(job->error(), job->errorString());
        break;
    }
    return answer;
}
} // namespace

QString KeyFor(const QString &accountPath)
{
    return QDir::cleanPath(QFileInfo(accountPath).absoluteFilePath());
}

Answer Read(const QString &key)
{
    auto job = NewJob<QKeychain::ReadPasswordJob>(key);
    Answer answer = Run(job);
    if (answer.status == Status::Done)
        answer.password = job->textData();
    return answer;
}

Answer Write(const QString &key, const QString &password)
{
    auto job = NewJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(password);
    return Run(job);
}

Answer Remove(const QString &key)
{
    auto job = NewJob<QKeychain::DeletePasswordJob>(key);
    return Run(job);
}

} // namespace Keyring
