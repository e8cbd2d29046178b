#include "app/checkprogress.h"

namespace {
// A check this short is over before a count could be read.
constexpr int CountedFrom = 50;
} // namespace

CheckProgress::CheckProgress(QWidget &window, int total)
    : m_title(window)
    , m_total(total)
{
}

void CheckProgress::Show(int done)
{
    if (m_total >= CountedFrom)
        m_title.Show(QStringLiteral("%1 di %2").arg(done).arg(m_total));
}
