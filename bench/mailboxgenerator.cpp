/*
 * Builds a folder of made-up mail messages from one generator with a fixed seed.
 * MessageWriter::next draws a size, people, subject, date and relay hops, then appends either a
 * single text/plain body or a multipart/mixed body with a base64 attachment. GenerateMailbox calls
 * it for numbers 1 to count in order and writes each result to a zero-padded .eml file. Because
 * the draws always run in the same order, a message's bytes depend only on its number.
 */
#include "mailboxgenerator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <random>

namespace {

// With a fixed seed, every run draws the same sequence, so message N is identical in every mailbox
// of at least N messages.
constexpr std::mt19937::result_type Seed = 20240304;
constexpr int SmallestMessage = 1000;
constexpr int LargestMessage = 20000;
constexpr int LineWidth = 72;
constexpr int Base64LineWidth = 76;

const char *const FirstNames[] = {"Mario", "Anna", "Giulia", "Paolo", "Luca", "Sara", "Marco", "Elena",
                                  "Roberta", "Francesco", "Chiara", "Davide", "José", "Jürgen", "Hélène"};
const char *const LastNames[] = {"Rossi", "Bianchi", "Verdi", "Neri", "Gallo", "Costa", "Fabbri", "Ricci",
                                 "Conti", "Moretti", "Greco", "Lombardi", "García", "Müller", "Dubois"};
const char *const Domains[] = {"example.it", "example.com", "example.org", "example.net", "example.de"};
const char *const Subjects[] = {"Riunione di lunedì", "Ordine 2024/118", "Resoconto trimestrale delle vendite",
                                "Promemoria scadenza fattura", "Re: Pratica numero 42", "Consegna pezzi di ricambio",
                                "Verbale della seduta del consiglio", "Bozze del catalogo", "Fwd: Preventivo lavori",
                                "Aggiornamento del progetto", "Perché no? Città e caffè", "Grüße aus München"};
const char *const Words[] = {"il", "la", "di", "che", "per", "con", "una", "sono", "del", "alla", "ordine",
                             "fattura", "consegna", "riunione", "progetto", "cliente", "ufficio", "settimana",
                             "prossima", "documento", "allegato", "gentile", "cordiali", "saluti", "grazie",
                             "richiesta", "conferma", "magazzino", "spedizione", "verifica", "bilancio"};
const char *const Weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri"};

class MessageWriter {
public:
    QByteArray next(int number)
    {
        const bool mixed = pick(4) == 0;
        const double spread = uniform(m_random);
        // Squaring the uniform draw pushes sizes toward the small end: 0.5 gives 1000 + 19000 ×
        // 0.25 = 5750 bytes. Only draws above about 0.707 go past 10500 bytes. The target is a
        // floor, because appendProse stops only once the text has reached it and then adds the
        // pending line.
        const int target = SmallestMessage + int((LargestMessage - SmallestMessage) * spread * spread);
        const QByteArray from = person();
        const QByteArray to = person();
        const QByteArray boundary = "=_part_" + QByteArray::number(number) + "_" + QByteArray::number(pick(1 << 30));

        QByteArray text;
        text += "Return-Path: <" + address(from) + ">\n";
        // The bound is drawn again on every test. The first two tests always pass, since 2 +
        // pick(3) is at least 2, so a message has between 2 and 4 hops. Each test uses up one draw
        // from the generator.
        for (int hop = 0; hop < 2 + pick(3); ++hop) {
            text += "Received: from mx" + QByteArray::number(pick(40)) + "." + domain() + " (mx.relay [192.0.2."
                    + QByteArray::number(pick(250) + 1) + "])\n\tby mail.example.it with ESMTPS id "
                    + QByteArray::number(pick(1 << 30), 16).toUpper() + "\n\tfor <" + address(to) + ">; " + date()
                    + "\n";
        }
        text += "Date: " + date() + "\n";
        text += "From: " + from + "\n";
        // One draw in five adds a second recipient on a folded continuation line.
        text += "To: " + to + (pick(5) == 0 ? ",\n " + person() : QByteArray()) + "\n";
        text += "Subject: " + subject() + "\n";
        text += "Message-ID: <" + QByteArray::number(number) + "." + QByteArray::number(pick(1 << 30)) + "@"
                + domain() + ">\n";
        text += "MIME-Version: 1.0\n";
        if (mixed) {
            text += "Content-Type: multipart/mixed;\n boundary=\"" + boundary + "\"\n\n";
            text += "This is a multi-part message in MIME format.\n\n--" + boundary + "\n";
            text += "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
            // The prose covers a quarter of the distance left. With headers of 1500 bytes and a
            // target of 9500, the prose runs until the text is 3500 bytes long. If the headers
            // already pass the target, only a newline is added.
            appendProse(text, text.size() + (target - text.size()) / 4);
            text += "\n--" + boundary + "\n";
            text += "Content-Type: application/pdf; name=\"documento-" + QByteArray::number(number)
                    + ".pdf\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; "
                      "filename=\"documento-"
                    + QByteArray::number(number) + ".pdf\"\n\n";
            // The attachment fills the rest, holding back the boundary's length plus 8 for the
            // closing delimiter line that follows.
            appendBase64(text, target - int(boundary.size()) - 8);
            text += "--" + boundary + "--\n";
        } else {
            text += "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
            appendProse(text, target);
        }
        return text;
    }

private:
    // Draws in [0, below) by taking the remainder; below must be positive.
    int pick(int below) { return int(m_random() % std::mt19937::result_type(below)); }
    // The array length N is deduced at compile time, so any() indexes each table within its
    // bounds.
    template <typename T, std::size_t N> QByteArray any(T (&list)[N]) { return list[pick(int(N))]; }

    QByteArray domain() { return any(Domains); }

    QByteArray person()
    {
        const QByteArray first = any(FirstNames);
        const QByteArray last = any(LastNames);
        const QByteArray mailbox = (first + "." + last).toLower() + "@" + domain();
        // Names beyond ASCII travel as encoded words, as mail programs send them.
        const QByteArray name = first + " " + last;
        // Checks byte by byte: in "José Rossi" the é takes two UTF-8 bytes at or above 0x80, so
        // that name is sent as a base64 encoded word.
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; });
        return (ascii ? name : "=?UTF-8?B?" + name.toBase64() + "?=") + " <" + mailbox + ">";
    }

    static QByteArray address(const QByteArray &person)
    {
        return person.mid(person.indexOf('<') + 1).chopped(1);
    }

    QByteArray subject()
    {
        QByteArray text = any(Subjects);
        // One draw in four gives an encoded word, one in four a folded subject, and two in four
        // the plain text.
        switch (pick(4)) {
        case 0:
            return "=?UTF-8?B?" + text.toBase64() + "?=";
        case 1:
            // Long enough to be folded onto a second line.
            return text + " - seguito della discussione con l'ufficio acquisti\n e la direzione";
        default:
            return text;
        }
    }

    QByteArray date()
    {
        // Every day, hour, minute and second drawn here is 10 or more, except the day (1 to 28).
        // So times always have two digits without any padding.
        return any(Weekdays) + ", " + QByteArray::number(1 + pick(28)) + " Mar 2024 "
               + QByteArray::number(10 + pick(10)) + ":" + QByteArray::number(10 + pick(50)) + ":"
               + QByteArray::number(10 + pick(50)) + " +0100";
    }

    // A line is cut only once it reaches LineWidth, so a line can run one word past 72 characters.
    // The pending line is always appended at the end, so the text overshoots upTo by up to a line,
    // or ends with an empty line.
    void appendProse(QByteArray &text, int upTo)
    {
        QByteArray line;
        while (text.size() < upTo) {
            line += any(Words);
            if (line.size() >= LineWidth) {
                text += line + "\n";
                line.clear();
            } else {
                line += ' ';
            }
        }
        text += line + "\n";
    }

    void appendBase64(QByteArray &text, int upTo)
    {
        // Base64 turns 3 bytes into 4, so 8000 bytes of room take 6000 raw bytes. Those encode to
        // 8000 characters in 106 lines. The minimum guarantees at least one full line.
        const int rawBytes = qMax(Base64LineWidth, (upTo - int(text.size())) * 3 / 4);
        QByteArray raw(rawBytes, Qt::Uninitialized);
        for (char &byte : raw)
            byte = char(pick(256));
        const QByteArray encoded = raw.toBase64();
        for (qsizetype at = 0; at < encoded.size(); at += Base64LineWidth)
            text += encoded.mid(at, Base64LineWidth) + "\n";
    }

    // One generator per writer, freshly seeded; the uniform distribution draws from it too, so
    // every kind of draw shifts all later ones.
    std::mt19937 m_random{Seed};
    std::uniform_real_distribution<double> uniform{0.0, 1.0};
};

} // namespace

// Returns false if the folder cannot be made or any file fails to open or write; files written
// before that stay. Message 7 becomes 00007.eml.
bool GenerateMailbox(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    MessageWriter writer;
    for (int number = 1; number <= count; ++number) {
        QFile file(QDir(folder).filePath(QStringLiteral("%1.eml").arg(number, 5, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(writer.next(number)) < 0)
            return false;
    }
    return true;
}
