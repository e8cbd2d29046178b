/*
 * Starts the program: builds the application, installs the Italian translation, and returns at
 * once when the single-instance claim fails. Otherwise the window loads from the program folder
 * and its watch is shown or not by how it was launched.
 */
#include "app/application.h"
#include "app/filefolders.h"
#include "app/fmain.h"
#include "app/singleinstance.h"
#include "app/translation.h"
#include "watch/autostartentry.h"
#include "watch/watch.h"

int main(int argc, char *argv[])
{
    const std::unique_ptr<QApplication> app = CreateApplication(argc, argv);
    InstallItalianTranslation(*app);
    const QString programFolder = QCoreApplication::applicationDirPath();
    // A second copy would watch the same accounts with a second tray icon.
    SingleInstance instance(ChooseFileFolders(programFolder, UserConfigFolder()).files);
    if (!instance.Claim())
        return 0;
    FMain window;
    // A later launch's request reaches this copy and shows its window.
    QObject::connect(&instance, &SingleInstance::raiseRequested, window.watch(), &Watch::ShowWindow);
    window.Load(programFolder);
    window.watch()->ShowAtStart(StartedAtLogin(app->arguments()));
    return app->exec();
}
