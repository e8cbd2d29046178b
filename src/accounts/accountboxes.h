#pragma once

class QLineEdit;

// The four text boxes of a dialog that hold one account record.
struct AccountBoxes {
    QLineEdit *Login;
    QLineEdit *Password;
    QLineEdit *MailHost;
    QLineEdit *HostPort;
};
