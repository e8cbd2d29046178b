#pragma once

#include <QTreeWidget>

// The chooser's folder list, drawn like a classic folder list: the current
// folder's ancestors from the root down, each one step further in, then its
// sub-folders. Opening an entry (double click or Enter) asks for that folder.
class FolderList : public QTreeWidget
{
    Q_OBJECT

public:
    // Each entry's full path is kept under this role.
    static constexpr int PathRole = Qt::UserRole;

    explicit FolderList(QWidget *parent = nullptr);

    QString path() const { return Folder; }

    // Moves to folder and re-reads it; false, with nothing changed, when it
    // is no folder that can be read.
    bool setPath(const QString &folder);

    void refresh();

signals:
    void pathChanged(const QString &folder);
    void openRequested(const QString &folder);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void requestOpen(const QTreeWidgetItem *entry);

    QString Folder;
};
