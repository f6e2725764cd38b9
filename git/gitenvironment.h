#pragma once

#include <QMap>
#include <QString>

// Provides the environment variables added on top of the process environment of every git
// child process started for its owner (the controller adds the prompt hooks here).
class GitEnvironment
{
public:
    virtual ~GitEnvironment() = default;
    virtual const QMap<QString, QString>& variables() const = 0;
};

class EmptyEnvironment : public GitEnvironment
{
public:
    ~EmptyEnvironment() override = default;
    const QMap<QString, QString>& variables() const override { return myVariables; }

    // The one shared instance, for readers that run without the controller's variables.
    static const EmptyEnvironment* instance();

private:
    QMap<QString, QString> myVariables;
};
