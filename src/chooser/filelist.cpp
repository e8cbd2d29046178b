/*
 * A single-selection list of the normal files in Folder that match Pattern; setting either one
 * re-reads the folder.
 */
#include "chooser/filelist.h"

#include "app/filesearch.h"

#include <QKeyEvent>

FileList::FileList(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::setPath(const QString &folder)
{
    Folder = folder;
    refresh();
}

void FileList::setPattern(const QString &pattern)
{
    Pattern = pattern;
    refresh();
}

void FileList::refresh()
{
    clear();
    // With no folder set the list stays empty.
    if (!Folder.isEmpty())
        addItems(NormalFilesMatching(Folder, Pattern));
}

QString FileList::selectedName() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.constFirst()->text();
}

void FileList::keyPressEvent(QKeyEvent *event)
{
    // Consumed here, so the list's own key handling never sees it.
    if (event->key() == Qt::Key_Backspace) {
        emit backspacePressed();
        return;
    }
    QListWidget::keyPressEvent(event);
}
