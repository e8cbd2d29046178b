#include "app/application.h"
#include "app/fmain.h"
#include "app/heappages.h"
#include "app/translation.h"

int main(int argc, char *argv[])
{
    StartWithLargeHeapPages(argv);
    const std::unique_ptr<QApplication> app = CreateApplication(argc, argv);
    InstallItalianTranslation(*app);
    FMain window;
    window.Load(QCoreApplication::applicationDirPath());
    window.show();
    return app->exec();
}
