/*
 * Draws the chooser's folder list. The current folder's ancestors are nested items from the root
 * down, and its sub-folders sit below it. Each item keeps its full path under PathRole. setPath
 * checks and stores the folder, refresh redraws from it, and pathChanged goes out only when the
 * folder really changes. Double click and Enter both go through requestOpen, which emits
 * openRequested with the item's path.
 */
#include "chooser/folderlist.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>

namespace {
// The folder and its ancestors, the root first.
QStringList FolderChain(const QString &folder)
{
    QStringList chain;
    QString step = folder;
    while (true) {
        chain.prepend(step);
        // A root is its own parent, which ends the loop: "/home/a" gives "/", "/home", "/home/a".
        const QString parent = QFileInfo(step).path();
        if (parent == step)
            return chain;
        step = parent;
    }
}

QString EntryName(const QString &folder)
{
    const QString name = QFileInfo(folder).fileName();
    // A root has no file name, so its native path is shown instead.
    return name.isEmpty() ? QDir::toNativeSeparators(folder) : name;
}
}

FolderList::FolderList(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The tree is only used to indent entries; nothing collapses.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(10);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](const QTreeWidgetItem *entry) { requestOpen(entry); });
}

bool FolderList::setPath(const QString &folder)
{
    const QFileInfo info(folder);
    // Folder stays as it was, so the list keeps showing the old folder.
    if (!info.isDir() || !info.isReadable())
        return false;
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    // Setting the same folder again only re-reads it, with no pathChanged.
    const bool moved = clean != Folder;
    Folder = clean;
    refresh();
    if (moved)
        emit pathChanged(Folder);
    return true;
}

void FolderList::refresh()
{
    clear();
    if (Folder.isEmpty())
        return;
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

    QTreeWidgetItem *current = nullptr;
    for (const QString &folder : FolderChain(Folder)) {
        // Each ancestor is a child of the one before, one step further in.
        auto *entry = current ? new QTreeWidgetItem(current) : new QTreeWidgetItem(this);
        entry->setText(0, EntryName(folder));
        entry->setIcon(0, openIcon);
        entry->setData(0, PathRole, folder);
        current = entry;
    }
    const QDir dir(Folder);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        auto *entry = new QTreeWidgetItem(current);
        entry->setText(0, name);
        entry->setIcon(0, closedIcon);
        // The sub-folders are children of the current folder, with the closed icon.
        entry->setData(0, PathRole, dir.filePath(name));
    }
    expandAll();
    // The current folder is selected, so Enter on it just re-reads it.
    setCurrentItem(current);
}

void FolderList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is consumed here and opens the current entry.
        requestOpen(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void FolderList::requestOpen(const QTreeWidgetItem *entry)
{
    if (entry)
        emit openRequested(entry->data(0, PathRole).toString());
}
