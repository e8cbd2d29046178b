#pragma once

#include "app/titleprogress.h"

// Shows in the window title how far a check of many messages has come
// ("Tallybox 2.0 - 340 di 1000").
class CheckProgress {
public:
    CheckProgress(QWidget &window, int total);

    void Show(int done);

private:
    TitleProgress m_title;
    int m_total;
};
