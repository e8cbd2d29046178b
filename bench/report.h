#pragma once

#include <QList>
#include <QString>

// The figures of the run as an aligned table; a figure with a target gets
// PASS or MISS beside it.
class Report {
public:
    void addFigure(const QString &label, const QString &value);
    void addTarget(const QString &label, const QString &value, const QString &target, bool met);
    void print() const;
    bool allTargetsMet() const;

private:
    struct Line {
        QString label;
        QString value;
        QString target;
        QString verdict;
    };
    QList<Line> m_lines;
};

// The middle value; of an even count, the upper of the two middle ones.
double Median(QList<double> values);
