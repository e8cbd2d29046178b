#pragma once

#include <QElapsedTimer>
#include <QString>

class QWidget;

// Shows in the window title how far a check of many messages has come
// ("Tallybox 2.0 - 340 di 1000"), a few times a second at most, and puts the
// title it found back when the check ends, unless the session ended meanwhile.
class CheckProgress {
public:
    CheckProgress(QWidget &window, int total);
    ~CheckProgress();
    CheckProgress(const CheckProgress &) = delete;
    CheckProgress &operator=(const CheckProgress &) = delete;

    void Show(int done);

private:
    QWidget &m_window;
    QString m_found;
    QString m_shown;
    int m_total;
    QElapsedTimer m_sinceShown;
};
