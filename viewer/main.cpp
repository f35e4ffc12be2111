// The viewer program: one window, optionally opening the file named as the first argument.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "arcvane_main_form.h"
#include "arcvane_version.h"

namespace {

const char kUsage[] = "Usage: arcvane [FILE]\n"
                      "Shows FILE (a picture or an ANSI/NIST-ITL transaction) in the Arcvane window.\n"
                      "\n"
                      "  --help     print this text and exit\n"
                      "  --version  print the version and exit\n"
                      "\n"
                      "The command-line converter is arcvane-cli; see arcvane(1) and arcvane-cli(1).\n";

}  // namespace

int main(int argc, char *argv[])
{
    // Answered before the toolkit starts, so that they work without a display. A file whose name
    // starts with "-" is opened as ./-NAME.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("arcvane " ARCVANE_VERSION "\n", stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Arcvane"));
    QApplication::setOrganizationName(QStringLiteral("Veltrano"));
    QApplication::setApplicationVersion(QStringLiteral(ARCVANE_VERSION));

    ArcvaneStartup startup;
    startup.arguments = QApplication::arguments().mid(1);
    ArcvaneMainForm window(startup);
    window.show();
    return QApplication::exec();
}
