/*
 * Draws the tray's icon, tooltip and menu from a list of TrayAccount values. ShowAccounts adds up
 * the unseen counts to draw a count badge with IconWithCount, draws a failure mark over it with
 * IconWithFailure when any account failed, and rebuilds the account entries above the fixed
 * "Controlla ora" action. The menu and its fixed actions are built once in the constructor, and
 * each action is turned into one of the class's signals. The toggle's text is read from the
 * windowShown callback each time the menu is about to open.
 */
#include "watch/trayicon.h"

#include "session/showntext.h"

#include <QFont>
#include <QMenu>
#include <QPainter>

namespace {
QString CountText(qsizetype count)
{
    // The singular is used only for exactly one, so zero reads "0 nuovi" and 3 reads "3 nuovi".
    return count == 1 ? QStringLiteral("1 nuovo") : QStringLiteral("%1 nuovi").arg(count);
}

// The icon in the tray's sizes, each drawn over by paint.
QIcon PaintedOver(const QIcon &icon, const std::function<void(QPainter &, int)> &paint)
{
    QIcon painted;
    // One pixmap per size is drawn and added, so the overlay keeps its proportions at each of
    // these sizes.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap image = icon.pixmap(size, size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter, size);
        // The painter is ended before the pixmap is copied into the icon, so the copy holds the
        // finished drawing.
        painter.end();
        painted.addPixmap(image);
    }
    return painted;
}
} // namespace

QString TrayLine(const TrayAccount &account)
{
    // The failure takes the count's place: an account whose last round failed shows why it failed,
    // not how many it found.
    return ShownText(account.name) + QStringLiteral(": ")
        + (account.failure.isEmpty() ? CountText(account.unseen) : ShownText(account.failure));
}

QString TrayToolTip(const QList<TrayAccount> &accounts)
{
    // A tooltip's text is read as markup when its first line looks like it;
    // this one is the program's name, so the servers' words stay plain text.
    QStringList lines{QStringLiteral("Tallybox")};
    for (const TrayAccount &account : accounts)
        lines << TrayLine(account);
    // With no accounts the tooltip is just the program's name.
    return lines.join(u'\n');
}

QIcon IconWithCount(const QIcon &icon, qsizetype count)
{
    // Zero or a negative count gives the plain icon, so no empty badge is drawn.
    if (count <= 0)
        return icon;
    // The count is capped so it fits the disc: 150 is drawn as "99+".
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    return PaintedOver(icon, [&text](QPainter &painter, int size) {
        // A red disc in the lower right corner, big enough to read at 16 pixels.
        const QRectF disc(size * 0.4, size * 0.4, size * 0.6, size * 0.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x20, 0x20));
        painter.drawEllipse(disc);
        QFont font;
        font.setBold(true);
        // One character is drawn at 0.45 of the size and more characters at 0.3, never below 6
        // pixels: at 16 pixels "7" gets 7, and "42" gets 6 because int(4.8) is 4.
        font.setPixelSize(std::max(6, int(size * (text.size() > 1 ? 0.3 : 0.45))));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(disc, Qt::AlignCenter, text);
    });
}

QIcon IconWithFailure(const QIcon &icon)
{
    return PaintedOver(icon, [](QPainter &painter, int size) {
        // An orange disc with an exclamation mark in the upper left corner, clear of the count's.
        const qreal side = size * 0.5;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xF0, 0x8C, 0x00));
        painter.drawEllipse(QRectF(0, 0, side, side));
        painter.setBrush(Qt::white);
        // At 16 pixels the stroke is 1.28; it is never thinner than 1.
        const qreal stroke = std::max(1.0, side * 0.16);
        // The bar runs from 18% to 60% of the disc's height, centred across, and the dot below it
        // starts at 68%.
        painter.drawRect(QRectF((side - stroke) / 2, side * 0.18, stroke, side * 0.42));
        painter.drawEllipse(QRectF((side - stroke) / 2, side * 0.68, stroke, stroke));
    });
}

TrayIcon::TrayIcon(const QIcon &icon, std::function<bool()> windowShown, QObject *parent)
    : QObject(parent),
      m_icon(icon),
      m_windowShown(std::move(windowShown)),
      m_menu(new QMenu)
{
    m_tray.setIcon(icon);
    m_tray.setToolTip(QStringLiteral("Tallybox"));
    // Account entries are inserted before this action, which keeps them above the fixed ones.
    m_firstFixed = m_menu->addAction(QStringLiteral("Controlla ora"));
    connect(m_firstFixed, &QAction::triggered, this, &TrayIcon::checkNowRequested);
    // Empty until UpdateToggleText sets it, just below.
    m_toggle = m_menu->addAction(QString());
    connect(m_toggle, &QAction::triggered, this, &TrayIcon::toggleWindowRequested);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Esci")), &QAction::triggered, this, &TrayIcon::quitRequested);
    // The window can be shown or hidden without the tray knowing, so the text is refreshed each
    // time the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, &TrayIcon::UpdateToggleText);
    UpdateToggleText();
    m_tray.setContextMenu(m_menu);
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click toggles the window; every other activation reason is ignored.
        if (reason == QSystemTrayIcon::Trigger)
            emit toggleWindowRequested();
    });
    connect(&m_tray, &QSystemTrayIcon::messageClicked, this, &TrayIcon::balloonClicked);
}

// The menu has no parent widget to take it along.
TrayIcon::~TrayIcon()
{
    // The tray is detached from the menu before the menu is deleted, so it no longer refers to it.
    m_tray.setContextMenu(nullptr);
    delete m_menu;
}

void TrayIcon::ShowAccounts(const QList<TrayAccount> &accounts)
{
    qsizetype total = 0;
    bool failed = false;
    for (const TrayAccount &account : accounts) {
        total += account.unseen;
        // One failing account is enough to mark the icon.
        failed = failed || !account.failure.isEmpty();
    }
    const QIcon counted = IconWithCount(m_icon, total);
    // The failure mark is drawn over the counted icon, so both show.
    m_tray.setIcon(failed ? IconWithFailure(counted) : counted);
    m_tray.setToolTip(TrayToolTip(accounts));
    // Later: this may run inside one of the entries' own triggered signal.
    for (QAction *old : std::as_const(m_accountEntries)) {
        // The entry leaves the menu at once, and only its deletion waits.
        m_menu->removeAction(old);
        old->deleteLater();
    }
    // Entries and the separator are both tracked, so the next call removes all of them.
    m_accountEntries.clear();
    for (const TrayAccount &account : accounts) {
        // Ampersands in the name are doubled so the menu does not read them as shortcuts: "A&B"
        // stays "A&B" on screen.
        const QString text = QStringLiteral("%1 (%2)").arg(ShownText(account.name).replace(u'&', QStringLiteral("&&"))).arg(account.unseen);
        auto *entry = new QAction(text, m_menu);
        // The path is copied so the lambda holds its own value.
        const QString path = account.path;
        connect(entry, &QAction::triggered, this, [this, path] { emit accountChosen(path); });
        // Each insert goes just above the fixed actions, so the entries keep the order of
        // accounts.
        m_menu->insertAction(m_firstFixed, entry);
        m_accountEntries << entry;
    }
    // The separator is added only when there are entries and is tracked with them, so it is
    // removed with them next time.
    if (!accounts.isEmpty())
        m_accountEntries << m_menu->insertSeparator(m_firstFixed);
}

void TrayIcon::ShowBalloon(const QString &title, const QString &text)
{
    // The balloon carries the plain icon, not the counted one.
    m_tray.showMessage(title, text, m_icon);
}

void TrayIcon::UpdateToggleText()
{
    // The callback is asked anew at each call.
    m_toggle->setText(m_windowShown() ? QStringLiteral("Nascondi") : QStringLiteral("Mostra"));
}
