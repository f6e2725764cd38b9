/*
 * Connecting to `context` makes `then` run in its thread and lapse with it; the thread deletes
 * itself afterwards.
 */
#include "workerthread.h"

#include <QThread>

void runInWorker(QObject* context, std::function<void()> work, std::function<void()> then)
{
    QThread* thread = QThread::create(std::move(work));
    QObject::connect(thread, &QThread::finished, context, std::move(then));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
