#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

// A message size as the message list shows it: the size divided by 1000 in
// single precision, taken to 7 significant digits, rounded to one decimal
// (halves away from zero) and written as "#.#" followed by "k": no integer
// digits when the integer part is 0, the separator always, the decimal digit
// only when it is not 0. 1234 gives "1.2k", 960 "1.k", 40 ".k".
// A size that is not a finite number counts as 0 bytes.
QString SizeText(float sizeInBytes, const QString &decimalSeparator);

// The reading above worked out on the decimal digits, for any size. SizeText
// takes a shorter way for whole sizes below a million bytes, which must give
// exactly this text.
QString SizeTextByDigits(float sizeInBytes, const QString &decimalSeparator);

// The same with the decimal separator of the user's locale.
QString SizeText(float sizeInBytes);

// The size in a LIST line ("3 1234"): the number after the message number, 0 when there is none.
double ListedSize(QStringView listLine);

// Sizes are counted as at most this (some 9 PB, where a double still holds
// every whole number): sums and budgets of them never overflow.
inline constexpr qint64 MaxListedBytes = qint64(1) << 53;
// A listed size as bytes to count: below 0 as 0, past MaxListedBytes as that.
qint64 BytesToCount(double listedSize);
// Its size text.
QString ListedSizeText(const QString &listLine);

// A size in decimal units, as the window's title shows it: "950 byte", "12,3 kB", "726 kB", "1,2 MB".
QString SizeInUnits(qint64 bytes, const QLocale &locale = QLocale());
