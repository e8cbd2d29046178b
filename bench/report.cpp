/*
 * Collects labelled lines and prints them as columns, each padded to its widest entry. A line
 * added with a target carries PASS or MISS, and allTargetsMet() looks only for MISS. Median()
 * sorts its own copy of the values.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>

void Report::addFigure(const QString &label, const QString &value)
{
    m_lines.append({label, value, QString(), QString()});
}

void Report::addTarget(const QString &label, const QString &value, const QString &target, bool met)
{
    m_lines.append({label, value, target, met ? QStringLiteral("PASS") : QStringLiteral("MISS")});
}

void Report::print() const
{
    qsizetype labelWidth = 0;
    qsizetype valueWidth = 0;
    qsizetype targetWidth = 0;
    for (const Line &line : m_lines) {
        labelWidth = qMax(labelWidth, line.label.size());
        valueWidth = qMax(valueWidth, line.value.size());
        targetWidth = qMax(targetWidth, line.target.size());
    }
    for (const Line &line : m_lines) {
        const QString text = line.label.leftJustified(labelWidth) + QStringLiteral("  ")
                             + line.value.rightJustified(valueWidth) + QStringLiteral("  ")
                             + line.target.leftJustified(targetWidth) + QStringLiteral("  ") + line.verdict;
        // trimmed() drops the padding left after a plain figure, which has no target and no
        // verdict.
        std::printf("%s\n", qPrintable(text.trimmed()));
    }
    std::fflush(stdout);
}

bool Report::allTargetsMet() const
{
    // Plain figures have an empty verdict, so only targets can fail; with no targets the result is
    // true.
    return std::none_of(m_lines.begin(), m_lines.end(),
                        [](const Line &line) { return line.verdict == QLatin1String("MISS"); });
}

double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // For {1, 3, 5, 7}, size / 2 is 2, giving 5.
    return values.at(values.size() / 2);
}
