/*
 * Drives the real main window for tests. The constructor clears the shared module state, writes a
 * one-account file into the temporary folder, then loads and shows the window. The methods click
 * its buttons or list and read its message rows and lights back. Each action that starts an
 * operation ends in WaitUntilIdle, which polls the window's session until it is no longer busy.
 */
#include "sessionfixture.h"

#include "accounts/accountfile.h"
#include "app/modulestate.h"
#include "app/statuslights.h"
#include "app/windowsession.h"
#include "filebytes.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

SessionFixture::SessionFixture(quint16 port, const QString &login, const QString &password)
{
    // Module() is shared state, so it is cleared first; nothing a previous fixture left there
    // carries over into this window.
    Module() = ModuleState{};
    const QString account = login + QStringLiteral("\r\n") + ScramblePassword(password)
        + QStringLiteral("\r\n127.0.0.1\r\n") + QString::number(port) + QStringLiteral("\r\n");
    WriteBytes(folder.filePath(QStringLiteral("account.cfg")), account.toLatin1());
    // Load runs only after the account file is on disk, because it reads that folder.
    window.Load(folder.path());
    window.show();
}

void SessionFixture::check()
{
    QTest::mouseClick(window.Look, Qt::LeftButton);
    waitUntilIdle();
}

bool WaitUntilIdle(const FMain &window, int ms)
{
    // qWaitFor keeps processing events while it polls the predicate. It returns false if the
    // session is still busy after ms milliseconds.
    return QTest::qWaitFor([&window] { return !window.session()->Busy(); }, ms);
}

void SessionFixture::deleteSelected()
{
    QTest::mouseClick(window.Cancella, Qt::LeftButton);
    waitUntilIdle();
}

void SessionFixture::doubleClickRow(int row, bool waitForPreview)
{
    QTreeWidget *list = window.lvMessaggi;
    QTreeWidgetItem *item = list->topLevelItem(row);
    list->setCurrentItem(item);
    const QPoint centre = list->visualItemRect(item).center();
    // A double click arrives after a first click, as from a real mouse.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    // With false, the call returns once the click events are delivered, and any operation they
    // started may still be running.
    if (waitForPreview)
        waitUntilIdle();
}

QStringList SessionFixture::row(int index) const
{
    QStringList columns;
    // A row index past the end gives a null item and so an empty list.
    if (QTreeWidgetItem *item = window.lvMessaggi->topLevelItem(index)) {
        for (int column = 0; column < 4; ++column)
            columns << item->text(column);
    }
    return columns;
}

QString SessionFixture::lights() const
{
    QString lit;
    for (LedShape *light : window.Led) {
        const quint32 colour = light->fillColor();
        const bool bright = colour == LedColors::Red || colour == LedColors::Green
            || colour == LedColors::Orange || colour == LedColors::Yellow;
        // One character per light, in the order of window.Led: '1' for red, green, orange or
        // yellow, '0' for any other fill. Six lights with only the fifth dark read "111101".
        lit += bright ? u'1' : u'0';
    }
    return lit;
}
