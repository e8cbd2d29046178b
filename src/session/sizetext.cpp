#include "session/sizetext.h"

#include "app/texthelpers.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Adds one to a string of decimal digits, growing it on a carry out.
void IncrementDigits(std::string &digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

QString SizeText(float sizeInBytes, const QString &decimalSeparator)
{
    // Every row has a size, nearly always whole and below a million: below a
    // million the float and its 7 digits keep n / 1000 exactly, so the tenths
    // come out of integer arithmetic.
    if (sizeInBytes >= 0 && sizeInBytes < 1e6f && sizeInBytes == std::floor(sizeInBytes)) {
        const int bytes = int(sizeInBytes);
        const int tenths = bytes / 100 + (bytes % 100 >= 50 ? 1 : 0);
        char whole[8];
        const char *wholeEnd = tenths >= 10 ? std::to_chars(whole, whole + sizeof whole, tenths / 10).ptr : whole;
        // Made in one piece: the text of every row.
        QString text;
        text.reserve(qsizetype(wholeEnd - whole) + decimalSeparator.size() + 2);
        text += QLatin1StringView(whole, wholeEnd);
        text += decimalSeparator;
        if (tenths % 10 != 0)
            text += QChar(u'0' + tenths % 10);
        text += u'k';
        return text;
    }
    return SizeTextByDigits(sizeInBytes, decimalSeparator);
}

QString SizeTextByDigits(float sizeInBytes, const QString &decimalSeparator)
{
    float kilobytes = sizeInBytes / 1000.0f;
    if (!std::isfinite(kilobytes))
        kilobytes = 0.0f;

    // Seven significant digits, exactly as decimal text: "d.dddddde+XX".
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(kilobytes),
                                       std::chars_format::scientific, 6);
    const std::string scientific(buffer, written.ptr);
    const std::string significand = scientific.substr(0, 1) + scientific.substr(2, 6);
    const int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));

    // Split the digits at the decimal point, which falls after digit number
    // exponent + 1 (before the first one when that is 0 or less).
    const int pointAt = exponent + 1;
    std::string integerDigits;
    std::string fractionDigits;
    if (pointAt <= 0) {
        fractionDigits = std::string(-pointAt, '0') + significand;
    } else if (pointAt < int(significand.size())) {
        integerDigits = significand.substr(0, pointAt);
        fractionDigits = significand.substr(pointAt);
    } else {
        integerDigits = significand + std::string(pointAt - significand.size(), '0');
    }

    // Round to tenths, halves away from zero, on the decimal digits.
    std::string tenths = integerDigits + (fractionDigits.empty() ? '0' : fractionDigits[0]);
    if (fractionDigits.size() > 1 && fractionDigits[1] >= '5')
        IncrementDigits(tenths);
    const char tenth = tenths.back();
    std::string integerPart = tenths.substr(0, tenths.size() - 1);
    integerPart.erase(0, integerPart.find_first_not_of('0'));

    const bool zero = integerPart.empty() && tenth == '0';
    QString text = kilobytes < 0 && !zero ? QStringLiteral("-") : QString();
    text += QString::fromLatin1(integerPart.data(), qsizetype(integerPart.size()));
    text += decimalSeparator;
    if (tenth != '0')
        text += QLatin1Char(tenth);
    return text + u'k';
}

QString SizeText(float sizeInBytes)
{
    return SizeText(sizeInBytes, QLocale().decimalPoint());
}

double ListedSize(QStringView listLine)
{
    // The word after the server's own message number, as TakeWord would give it.
    qsizetype at = 0;
    while (at < listLine.size() && listLine.at(at) == u' ')
        ++at;
    const qsizetype blank = listLine.indexOf(u' ', at);
    if (blank < 0)
        return 0;
    const QStringView rest = listLine.mid(blank + 1);
    // Every row reads its size: plain digits, the usual case, skip the conversion through text.
    qsizetype first = 0;
    while (first < rest.size() && rest.at(first) == u' ')
        ++first;
    // Fifteen digits at most: a double holds them exactly.
    qint64 value = 0;
    qsizetype end = first;
    for (; end < rest.size() && end - first < 15 && rest.at(end) >= u'0' && rest.at(end) <= u'9'; ++end)
        value = value * 10 + (rest.at(end).unicode() - u'0');
    const bool cutShort = end < rest.size() && (rest.at(end) == u'.' || rest.at(end).isDigit());
    if (end > first && !cutShort)
        return double(value);
    return LeadingNumber(rest.toString());
}

qint64 BytesToCount(double listedSize)
{
    // A NaN fails the comparison and is taken as 0.
    return listedSize > 0 ? qint64(std::min(listedSize, double(MaxListedBytes))) : 0;
}

QString ListedSizeText(const QString &listLine)
{
    return SizeText(static_cast<float>(ListedSize(listLine)));
}

// 950 byte, 12,3 kB, 726 kB, 1,2 MB: one decimal while it says something.
QString SizeInUnits(qint64 bytes, const QLocale &locale)
{
    if (bytes < 1000)
        return QStringLiteral("%1 byte").arg(bytes);
    const char *const units[] = {"kB", "MB", "GB", "TB"};
    double value = double(bytes) / 1000;
    int unit = 0;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    return locale.toString(value, 'f', value < 100 ? 1 : 0) + u' ' + QLatin1StringView(units[unit]);
}
