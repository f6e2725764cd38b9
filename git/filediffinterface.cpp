#include "filediffinterface.h"

FileDiffInterface::FileDiffInterface(QObject* parent)
    : QObject(parent)
{
}
