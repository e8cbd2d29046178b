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
    // Keeps the storage: the box is emptied and filled again for every message.
    void clear() { m_text.truncate(0); }
    // Hands the text over and takes other's storage in its place.
    void swapText(QString &other) { m_text.swap(other); }

private:
    QString m_text;
};
