// Constructs the logger with an unusable data folder and reports on standard output what the
// fatal message box showed, then presses its OK button. The program then ends through qFatal.
#include "logger.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QAbstractButton>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tessaly"));
    QApplication::setApplicationName(QStringLiteral("Larkspur"));

    auto timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        std::printf("title=%s\ntext=%s\nicon=%d\nbuttons=%d\n", qPrintable(box->windowTitle()),
                    qPrintable(box->text()), int(box->icon()), int(box->buttons().size()));
        std::fflush(stdout);
        box->button(QMessageBox::Ok)->click();
    });
    timer->start(50);

    Logger logger;
    std::printf("logger constructed\n");
    return 0;
}
