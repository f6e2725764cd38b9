#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

// One commit as read from `git log --pretty=raw`.
struct Commit
{
    QByteArray id;               // 40 hexadecimal digits
    QList<QByteArray> parents;   // in git's order; empty for a root commit
    QByteArray author;           // "Name <address>"
    QDateTime authorDate;        // local time
    QByteArray committer;
    QDateTime committerDate;
    QByteArray gpgsig;           // the signature block, every line ending in "\n"
    QByteArray message;          // every line without git's indent, ending in "\n"
};

Q_DECLARE_TYPEINFO(Commit, Q_MOVABLE_TYPE);
