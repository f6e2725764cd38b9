#include "fatalexit.h"

#include <QMessageBox>
#include <QString>

#include <cstdlib>

void fatalExitMsg(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fatal Error"), message, QMessageBox::Ok);
    box.exec();
    qFatal("%s", qUtf8Printable(message));
    std::abort(); // qFatal does not return; this keeps [[noreturn]] honest for the compiler
}
