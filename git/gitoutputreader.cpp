/*
 * Constructs the reader base; subclasses implement its output, error and end slots.
 */
#include "gitoutputreader.h"

GitOutputReader::GitOutputReader(QObject* parent)
    : QObject(parent)
{
}
