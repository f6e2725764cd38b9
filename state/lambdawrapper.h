#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Holds what to do with the answer of one question box; lives as a child of the box's answer
// object, so the answer signal reaches exactly the question that was asked.
class LambdaWrapper : public QObject
{
    Q_OBJECT
public:
    enum Kind { BoolAnswer = 0, TextAnswer = 1 };

    LambdaWrapper(std::function<void(LambdaWrapper*, bool)> function, QObject* parent = nullptr);
    LambdaWrapper(std::function<void(LambdaWrapper*, QString)> function,
                  QObject* parent = nullptr);

    Kind kind() const { return myKind; }
    bool answered() const { return myAnswered; }

public slots:
    void exec(bool value);
    void exec(QString value);

private:
    Kind myKind;
    bool myAnswered = false;
    std::function<void(LambdaWrapper*, bool)> myBoolFunction;
    std::function<void(LambdaWrapper*, QString)> myTextFunction;
};
