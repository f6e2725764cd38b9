#pragma once

#include <QObject>
#include <QString>

class QTimer;

// The busy overlay of an operation: shown only when the operation takes longer than its
// delay, and closed at the latest when the screen (owned by the operation) is deleted.
class WaitingScreen : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultDelayMs = 500;

    WaitingScreen(QObject* parent, int delayMs, const QString& text);
    ~WaitingScreen() override;

    void start(int delayMs);
    void stop();
    bool opened() const { return myOpened; }

signals:
    void open();
    void close();

private slots:
    void openScreen();

private:
    QString myText;
    QTimer* myTimer = nullptr;
    bool myOpened = false;
};
