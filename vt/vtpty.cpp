/*
 * Wraps a PTYHost that runs a program on a pseudo-terminal. Output and hangup arrive as signals,
 * and writes and size changes pass straight through to the host.
 */
#include "vtpty.h"

#include "ptyhost.h"

VtPty::VtPty(const QString& workingDirectory, QObject* parent)
    : VtPty(workingDirectory, QStringLiteral("/bin/bash"), {QStringLiteral("--login")}, parent)
{
}

// The host is this object's Qt child, so it is destroyed with it.
VtPty::VtPty(const QString& workingDirectory, const QString& program,
             const QStringList& arguments, QObject* parent)
    : QObject(parent)
    , myHost(new PTYHost(this))
{
    // A failed start is reported later through a queued hangupReceived, because a signal emitted
    // inside the constructor could reach no receiver yet.
    connect(myHost, &PTYHost::receivedData, this, &VtPty::readyRead);
    connect(myHost, &PTYHost::connectionClosed, this, &VtPty::hangupReceived);
    // A shell that cannot start ends at once, as one that exited would.
    if (!myHost->start(workingDirectory, program, arguments))
        QMetaObject::invokeMethod(this, &VtPty::hangupReceived, Qt::QueuedConnection);
}

bool VtPty::isRunning() const
{
    return myHost->isOpen();
}

void VtPty::write(const QByteArray& data)
{
    myHost->writeData(data);
}

void VtPty::setWidth(int columns, int pixelWidth)
{
    myHost->setWidth(columns, pixelWidth);
}

void VtPty::setHeight(int lines, int pixelHeight)
{
    myHost->setHeight(lines, pixelHeight);
}

QSize VtPty::size() const
{
    return myHost->size();
}
