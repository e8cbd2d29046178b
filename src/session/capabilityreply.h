#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Collects the reply to CAPA (RFC 2449) one delivered line at a time: a
// status line and, when it is positive, capability lines up to a line that
// holds only ".". A negative status line is the whole reply.
class CapabilityReply {
public:
    void Take(const QString &line);
    // Takes every line of a whole reply, as the dialogue keeps it.
    void TakeReply(const QString &reply);

    bool Complete() const { return m_complete; }
    bool Positive() const { return m_positive; }
    // Whether a capability line names this keyword, in any case.
    bool Offers(const QString &keyword) const;
    // The words after the keyword on its line ("SASL PLAIN XOAUTH2": the mechanisms).
    QStringList Arguments(const QString &keyword) const;

private:
    // The words of the line that the keyword opens.
    std::optional<QStringList> FindLine(const QString &keyword) const;

    bool m_started = false;
    bool m_complete = false;
    bool m_positive = false;
    QStringList m_capabilities;
};
