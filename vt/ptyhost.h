/*
 * Declares PTYHost, a QObject that owns the master descriptor of a pseudo-terminal, the child's
 * pid and the notifier watching the master, and reports data and the end of the connection through
 * signals.
 */
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/ioctl.h>
#include <sys/types.h>

class QSocketNotifier;

// The parent's end of a pseudo-terminal with one child program running on it.
class PTYHost : public QObject
{
    Q_OBJECT
public:
    explicit PTYHost(QObject* parent = nullptr);
    ~PTYHost() override;

    bool start(const QString& workingDirectory, const QString& program,
               const QStringList& arguments);
    bool isOpen() const { return myMaster >= 0; }
    pid_t childPid() const { return myChild; }

    void writeData(const QByteArray& data);
    void setWidth(int columns, int pixelWidth);
    void setHeight(int lines, int pixelHeight);
    QSize size() const;
    void closeConnection();

signals:
    // Chunks of up to 1024 bytes, split with no regard for characters or sequences.
    void receivedData(const QByteArray& data);
    // 0 for a normal end, otherwise the errno of a failed read.
    void connectionClosed(int errorCode);
    void connected();

private:
    void readReady();
    void applyWindowSize();
    void reapChild();
    void hangUp(int errorCode);

    // -1 before start and after a hang-up or close; isOpen tests exactly this.
    int myMaster = -1;
    // -1 before start and once the child is reaped.
    pid_t myChild = -1;
    QSocketNotifier* myNotifier = nullptr;
    // Field order is rows, columns, x pixels, y pixels: 25 rows by 80 columns and 800 by 250
    // pixels until setWidth or setHeight change it.
    struct winsize myWindowSize = {25, 80, 800, 250};
};
