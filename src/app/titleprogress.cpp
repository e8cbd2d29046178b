/*
 * Shows progress in the window title at most every 200 ms, and on destruction restores the title
 * it found, but only while the title is still the one it last set.
 */
#include "app/titleprogress.h"

#include "app/windowcaption.h"

#include <QWidget>

namespace {
// Often enough to look alive, rarely enough to cost nothing.
constexpr qint64 ShowEveryMs = 200;
} // namespace

TitleProgress::TitleProgress(QWidget &window)
    : m_window(window)
    , m_found(window.windowTitle())
{
    // The timer starts at construction, so a Show within the first 200 ms is dropped too.
    m_sinceShown.start();
}

TitleProgress::~TitleProgress()
{
    // Nothing is restored when Show never ran, or when something else has changed the title since.
    if (!m_shown.isEmpty() && m_window.windowTitle() == m_shown)
        m_window.setWindowTitle(m_found);
}

void TitleProgress::Show(const QString &progress)
{
    if (m_sinceShown.elapsed() < ShowEveryMs)
        return;
    m_sinceShown.restart();
    m_shown = ProgramCaption + QStringLiteral(" - ") + progress;
    m_window.setWindowTitle(m_shown);
}
