#pragma once

#include <QElapsedTimer>
#include <QString>

class QWidget;

// Shows in the window title how far a long operation has come, a few times
// a second at most, and puts the title it found back when the operation
// ends, unless the session ended meanwhile (and put up its own).
class TitleProgress {
public:
    explicit TitleProgress(QWidget &window);
    ~TitleProgress();
    TitleProgress(const TitleProgress &) = delete;
    TitleProgress &operator=(const TitleProgress &) = delete;

    // "Tallybox 2.0 - " followed by progress.
    void Show(const QString &progress);

private:
    QWidget &m_window;
    QString m_found;
    QString m_shown;
    QElapsedTimer m_sinceShown;
};
