// The viewer program: one window, optionally opening the file named as the first argument.
#include <QApplication>

#include "arcvane_main_form.h"
#include "arcvane_version.h"

int main(int argc, char *argv[])
{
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
