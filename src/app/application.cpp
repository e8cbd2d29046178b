#include "app/application.h"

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
    return application;
}
