#include "app/fmain.h"
#include "app/translation.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InstallItalianTranslation(app);
    FMain window;
    window.Load(QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
