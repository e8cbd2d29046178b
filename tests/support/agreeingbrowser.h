#pragma once

#include "signin/oauthsignin.h"

#include <QList>
#include <QUrl>

#include <functional>

// Plays the user's browser in a sign-in, as a user who agrees: the provider's
// page is fetched and its redirect followed back to the program.
class AgreeingBrowser {
public:
    // rewrite, when given, changes the address before it is fetched: a hand
    // in the middle of the browser step.
    explicit AgreeingBrowser(std::function<QUrl(const QUrl &)> rewrite = {});
    // Gives the sign-in back the desktop's browser.
    ~AgreeingBrowser();

    AgreeingBrowser(const AgreeingBrowser &) = delete;
    AgreeingBrowser &operator=(const AgreeingBrowser &) = delete;

    // The addresses the sign-in asked to open.
    const QList<QUrl> &opened() const { return m_opened; }

    // The user's own visit: an address taken to the browser by hand.
    static void visit(const QUrl &address);

private:
    QList<QUrl> m_opened;
};
