#pragma once

#include "gitenvironment.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

// The variables of an environment, copied: git in a worker thread keeps them whatever becomes
// of the object they were taken from.
class CopiedEnvironment : public GitEnvironment
{
public:
    explicit CopiedEnvironment(QMap<QString, QString> variables)
        : myVariables(std::move(variables))
    {
    }
    const QMap<QString, QString>& variables() const override { return myVariables; }

private:
    QMap<QString, QString> myVariables;
};

// Runs `work` in a thread of its own, then `then` in the thread of `context`, unless `context`
// has gone meanwhile. For work on files and blocking git runs that the window must not wait
// for; `work` touches nothing another thread uses.
void runInWorker(QObject* context, std::function<void()> work, std::function<void()> then);
