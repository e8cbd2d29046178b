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

private:
    QString m_text;
};
