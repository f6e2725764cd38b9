#pragma once

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>

class PTYHost;

// The shell of one terminal: "/bin/bash --login" on a pseudo-terminal in a given folder.
class VtPty : public QObject
{
    Q_OBJECT
public:
    explicit VtPty(const QString& workingDirectory, QObject* parent = nullptr);
    // For tests and tools: any program instead of the login shell.
    VtPty(const QString& workingDirectory, const QString& program, const QStringList& arguments,
          QObject* parent = nullptr);

    bool isRunning() const;
    void write(const QByteArray& data);
    void setWidth(int columns, int pixelWidth);
    void setHeight(int lines, int pixelHeight);
    QSize size() const;

signals:
    void readyRead(const QByteArray& data);
    void hangupReceived();

private:
    PTYHost* myHost;
};
