#pragma once

#include <QByteArray>

// The only view of a running git process that a reader gets.
class GitExecutorInterface
{
public:
    virtual ~GitExecutorInterface() = default;
    // All bytes now available on the channel; consumed by the call.
    virtual QByteArray readStandardOutput() = 0;
    virtual QByteArray readStandardError() = 0;
};
