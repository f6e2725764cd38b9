/*
 * Calls the stored answer function at most once, passing the wrapper and the value; the
 * constructor fixes the kind, and an exec whose kind does not match, or any call after the first,
 * does nothing.
 */
#include "lambdawrapper.h"

LambdaWrapper::LambdaWrapper(std::function<void(LambdaWrapper*, bool)> function, QObject* parent)
    : QObject(parent)
    , myKind(BoolAnswer)
    , myBoolFunction(std::move(function))
{
}

LambdaWrapper::LambdaWrapper(std::function<void(LambdaWrapper*, QString)> function,
                             QObject* parent)
    : QObject(parent)
    , myKind(TextAnswer)
    , myTextFunction(std::move(function))
{
}

// A box delivers one answer; a second signal (a double click, a stale connection) is ignored.
void LambdaWrapper::exec(bool value)
{
    if (myKind != BoolAnswer || myAnswered)
        return;
    // Set before the call, so an exec reached again from inside the function returns at once.
    myAnswered = true;
    if (myBoolFunction)
        myBoolFunction(this, value);
}

void LambdaWrapper::exec(QString value)
{
    if (myKind != TextAnswer || myAnswered)
        return;
    myAnswered = true;
    if (myTextFunction)
        myTextFunction(this, value);
}
