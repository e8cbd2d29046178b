#include "app/checkprogress.h"

#include "app/windowcaption.h"

#include <QWidget>

namespace {
// Often enough to look alive, rarely enough to cost nothing.
constexpr qint64 ShowEveryMs = 200;
// A check this short is over before a count could be read.
constexpr int CountedFrom = 50;
} // namespace

CheckProgress::CheckProgress(QWidget &window, int total)
    : m_window(window)
    , m_found(window.windowTitle())
    , m_total(total)
{
    m_sinceShown.start();
}

CheckProgress::~CheckProgress()
{
    if (!m_shown.isEmpty() && m_window.windowTitle() == m_shown)
        m_window.setWindowTitle(m_found);
}

void CheckProgress::Show(int done)
{
    if (m_total < CountedFrom || m_sinceShown.elapsed() < ShowEveryMs)
        return;
    m_sinceShown.restart();
    m_shown = QStringLiteral("%1 - %2 di %3").arg(ProgramCaption).arg(done).arg(m_total);
    m_window.setWindowTitle(m_shown);
}
