#pragma once

#include <QObject>
#include <QString>

class QAction;
class QPlainTextEdit;
class QWidget;

// The preview box RicezionePrincipale: a message in its reading view and,
// on request (Ctrl+U, or "Mostra sorgente" in its context menu), as it came.
class PreviewBox : public QObject {
    Q_OBJECT
public:
    // window: where Ctrl+U works.
    PreviewBox(QPlainTextEdit &box, QWidget &window);

    // Shows a message in its reading view, keeping its source for the toggle.
    void Show(const QString &reading, const QString &source);
    // Switches between the two views of the message shown; nothing when none is.
    void ToggleSource();

    QAction *sourceAction() const { return m_sourceAction; }

private:
    void ShowContextMenu(const QPoint &position);
    void ShowCurrentView();

    QPlainTextEdit &m_box;
    QAction *m_sourceAction;
    QString m_reading;
    QString m_source;
    bool m_showingSource = false;
    bool m_updating = false;
};
