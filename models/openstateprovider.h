#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>

// Expanded/collapsed states of files shared by several change models, so that a file shown in
// more than one list opens and closes in all of them at once. Keyed by the bytes git gives
// for the file name, like every other lookup of a row.
class OpenStateProvider : public QObject
{
    Q_OBJECT
public:
    explicit OpenStateProvider(QObject* parent = nullptr);

    bool open(const QByteArray& filename) const { return myOpen.value(filename, false); }
    void clear();

signals:
    void openChanged(QByteArray filename);
    void openReset();

public slots:
    void setOpen(QByteArray filename, bool open);

private:
    QMap<QByteArray, bool> myOpen;
};
