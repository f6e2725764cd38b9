#pragma once

#include <QObject>
#include <QPointer>

// Reports the key events of its parent item to the document and swallows them when `accepted`.
class QMLEventFilter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool accepted READ accepted WRITE setAccepted NOTIFY acceptedChanged)
public:
    explicit QMLEventFilter(QObject* parent = nullptr);

    bool accepted() const { return myAccepted; }
    void setAccepted(bool accepted);

    Q_INVOKABLE void componentCompleted();
    Q_INVOKABLE void componentDestruction();

signals:
    void acceptedChanged();
    void keyPressed(int key);
    void keyReleased(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool myAccepted = false;
    QPointer<QObject> myFiltered;
};
