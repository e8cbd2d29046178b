#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QMenu;

// What the tray tells of one watched account.
struct TrayAccount {
    QString path;
    QString name;
    qsizetype unseen = 0;
    // Why its last round failed; empty once one went through.
    QString failure;
};

// "lavoro: 3 nuovi", or the account's name and why its last round failed, as shown text.
QString TrayLine(const TrayAccount &account);
// "Tallybox", then one line per watched account: plain text even where Qt guesses.
QString TrayToolTip(const QList<TrayAccount> &accounts);
// The program's icon with the count drawn on it; the icon itself for none.
QIcon IconWithCount(const QIcon &icon, qsizetype count);
// The icon with a mark that a round failed.
QIcon IconWithFailure(const QIcon &icon);

// The watch's icon in the desktop's tray, the total of new messages drawn on
// it, marked while any account's last round failed, with its menu: one entry
// per watched account with its count, then "Controlla ora", "Mostra" or
// "Nascondi" as the window is, "Esci". A click on the icon shows or hides the
// window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // windowShown tells the menu which of "Mostra" and "Nascondi" to offer.
    TrayIcon(const QIcon &icon, std::function<bool()> windowShown, QObject *parent = nullptr);
    ~TrayIcon() override;

    void ShowAccounts(const QList<TrayAccount> &accounts);
    // A balloon from the tray, for desktops without a notification service.
    void ShowBalloon(const QString &title, const QString &text);

    QSystemTrayIcon &icon() { return m_tray; }
    QMenu &menu() { return *m_menu; }

signals:
    // The user chose the entry of the account file at path.
    void accountChosen(const QString &path);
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
    QAction *m_firstFixed;
    QList<QAction *> m_accountEntries;
};
