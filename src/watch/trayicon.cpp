#include "watch/trayicon.h"

#include <QFont>
#include <QMenu>
#include <QPainter>

QString TrayToolTip(qsizetype newCount, const QString &account)
{
    const QString count = newCount == 0 ? QStringLiteral("nessun nuovo messaggio")
                          : newCount == 1 ? QStringLiteral("1 nuovo messaggio")
                                          : QStringLiteral("%1 nuovi messaggi").arg(newCount);
    return QStringLiteral("Tallybox - %1 (%2)").arg(count, account);
}

QString TrayFailureToolTip(const QString &failure)
{
    return QStringLiteral("Tallybox - ") + failure;
}

QIcon IconWithCount(const QIcon &icon, qsizetype count)
{
    if (count <= 0)
        return icon;
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QIcon marked;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap image = icon.pixmap(size, size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // A red disc in the lower right corner, big enough to read at 16 pixels.
        const QRectF disc(size * 0.4, size * 0.4, size * 0.6, size * 0.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x20, 0x20));
        painter.drawEllipse(disc);
        QFont font;
        font.setBold(true);
        font.setPixelSize(std::max(6, int(size * (text.size() > 1 ? 0.3 : 0.45))));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(disc, Qt::AlignCenter, text);
        painter.end();
        marked.addPixmap(image);
    }
    return marked;
}

TrayIcon::TrayIcon(const QIcon &icon, std::function<bool()> windowShown, QObject *parent)
    : QObject(parent),
      m_icon(icon),
      m_windowShown(std::move(windowShown)),
      m_menu(new QMenu)
{
    m_tray.setIcon(icon);
    m_tray.setToolTip(QStringLiteral("Tallybox"));
    connect(m_menu->addAction(QStringLiteral("Controlla ora")), &QAction::triggered, this,
            &TrayIcon::checkNowRequested);
    m_toggle = m_menu->addAction(QString());
    connect(m_toggle, &QAction::triggered, this, &TrayIcon::toggleWindowRequested);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Esci")), &QAction::triggered, this, &TrayIcon::quitRequested);
    connect(m_menu, &QMenu::aboutToShow, this, &TrayIcon::UpdateToggleText);
    UpdateToggleText();
    m_tray.setContextMenu(m_menu);
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit toggleWindowRequested();
    });
    connect(&m_tray, &QSystemTrayIcon::messageClicked, this, &TrayIcon::balloonClicked);
}

// The menu has no parent widget to take it along.
TrayIcon::~TrayIcon()
{
    m_tray.setContextMenu(nullptr);
    delete m_menu;
}

void TrayIcon::ShowCount(qsizetype newCount, const QString &account)
{
    m_tray.setIcon(IconWithCount(m_icon, newCount));
    m_tray.setToolTip(TrayToolTip(newCount, account));
}

void TrayIcon::ShowFailure(const QString &failure)
{
    m_tray.setToolTip(TrayFailureToolTip(failure));
}

void TrayIcon::ShowBalloon(const QString &title, const QString &text)
{
    m_tray.showMessage(title, text, m_icon);
}

void TrayIcon::UpdateToggleText()
{
    m_toggle->setText(m_windowShown() ? QStringLiteral("Nascondi") : QStringLiteral("Mostra"));
}
