#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QMenu;

// What the tray icon says: how many new messages the watch found in which account, or why its last round failed.
QString TrayToolTip(qsizetype newCount, const QString &account);
QString TrayFailureToolTip(const QString &failure);
// The program's icon with the count drawn on it; the icon itself for none.
QIcon IconWithCount(const QIcon &icon, qsizetype count);

// The watch's icon in the desktop's tray, with its menu: "Controlla ora",
// "Mostra" or "Nascondi" as the window is, "Esci". A click on the icon shows
// or hides the window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // windowShown tells the menu which of "Mostra" and "Nascondi" to offer.
    TrayIcon(const QIcon &icon, std::function<bool()> windowShown, QObject *parent = nullptr);
    ~TrayIcon() override;

    void ShowCount(qsizetype newCount, const QString &account);
    void ShowFailure(const QString &failure);
    // A balloon from the tray, for desktops without a notification service.
    void ShowBalloon(const QString &title, const QString &text);

    QSystemTrayIcon &icon() { return m_tray; }
    QMenu &menu() { return *m_menu; }

signals:
    void checkNowRequested();
    void toggleWindowRequested();
    void quitRequested();
    void balloonClicked();

private:
    void UpdateToggleText();

    QIcon m_icon;
    std::function<bool()> m_windowShown;
    QSystemTrayIcon m_tray;
    QMenu *m_menu;
    QAction *m_toggle;
};
