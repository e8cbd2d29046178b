#pragma once

#include <QWidget>

// A hidden text box that only holds data for the session. It keeps the text
// byte for byte (CR LF included), which a visible editor would normalise.
class StorageBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    void appendText(const QString &text) { m_text += text; }
    // Keeps ordinary storage, as the box is emptied and filled again for
    // every message, but gives back what an outsized reply took.
    void clear()
    {
        if (m_text.capacity() > KeptCapacity)
            m_text = QString();
        else
            m_text.truncate(0);
    }
    // Hands the text over and takes other's storage in its place.
    void swapText(QString &other) { m_text.swap(other); }

private:
    static constexpr qsizetype KeptCapacity = 256 * 1024;
    QString m_text;
};
