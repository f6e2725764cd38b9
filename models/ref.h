#pragma once

#include "readrefs.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

// One branch or tag as `git for-each-ref` lists it. The interface reads the name and the kind
// to draw a reference chip.
class Ref
{
    Q_GADGET
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(Ref::Type displayType READ displayType CONSTANT)
public:
    // The same values as the reader's kinds, so that a kind read from git converts as it is.
    enum Type {
        Unknown = ReadRefs::Unknown,
        LocalBranch = ReadRefs::LocalBranch,
        RemoteBranch = ReadRefs::RemoteBranch,
        Tag = ReadRefs::Tag,
    };
    Q_ENUM(Type)

    Ref() = default;
    Ref(Type type, const QByteArray& fullName, const QByteArray& name, const QDateTime& date,
        const QByteArray& id);
    // What the reference reader produced.
    Ref(const ReadRefs::Ref& read); // NOLINT: converts implicitly, a list of them included

    Type type() const { return myType; }
    const QByteArray& fullName() const { return myFullName; }
    const QByteArray& name() const { return myName; }
    const QDateTime& date() const { return myDate; }
    const QByteArray& id() const { return myId; }

    QString displayName() const { return QString::fromUtf8(myName); }
    Type displayType() const { return myType; }

    bool operator==(const Ref& other) const;
    bool operator!=(const Ref& other) const { return !(*this == other); }

private:
    Type myType = Unknown;
    QByteArray myFullName;
    QByteArray myName;
    QDateTime myDate;
    QByteArray myId;
};

Q_DECLARE_METATYPE(Ref)
