/*
 * Stores the shared open state per file name; setOpen() stays silent when the stored value is
 * already the same, and clear() emits openReset().
 */
#include "openstateprovider.h"

OpenStateProvider::OpenStateProvider(QObject* parent)
    : QObject(parent)
{
}

void OpenStateProvider::clear()
{
    myOpen.clear();
    emit openReset();
}

void OpenStateProvider::setOpen(QByteArray filename, bool open)
{
    auto it = myOpen.find(filename);
    if (it != myOpen.end() && it.value() == open)
        return;
    myOpen.insert(filename, open);
    emit openChanged(filename);
}
