#include "app/application.h"

#include "app/designfont.h"
#include "app/tallyboxicon.h"

namespace {
const char NoGlibVariable[] = "QT_NO_GLIB";
} // namespace

std::unique_ptr<QApplication> CreateApplication(int &argc, char **argv)
{
    const bool chosenByUser = qEnvironmentVariableIsSet(NoGlibVariable);
    if (!chosenByUser)
        qputenv(NoGlibVariable, "1");
    auto application = std::make_unique<QApplication>(argc, argv);
    if (!chosenByUser)
        qunsetenv(NoGlibVariable);
    // Names the user's configuration folder (~/.config/tallybox) and ties the
    // windows to the menu entry tallybox.desktop.
    QCoreApplication::setApplicationName(QStringLiteral("tallybox"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tallybox"));
    QApplication::setWindowIcon(TallyboxIcon());
    FollowDesktopFontSize();
    return application;
}
