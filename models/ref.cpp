/*
 * Builds a reference either from its parts or from what the reference reader produced, converting
 * the reader's kind as it is. Equality compares kind, full name and date.
 */
#include "ref.h"

Ref::Ref(Type type, const QByteArray& fullName, const QByteArray& name, const QDateTime& date,
         const QByteArray& id)
    : myType(type)
    , myFullName(fullName)
    , myName(name)
    , myDate(date)
    , myId(id)
{
}

Ref::Ref(const ReadRefs::Ref& read)
    : myType(Type(read.type))
    , myFullName(read.fullName)
    , myName(read.name)
    , myDate(read.date)
    , myId(read.id)
{
}

bool Ref::operator==(const Ref& other) const
{
    return myType == other.myType && myFullName == other.myFullName && myDate == other.myDate;
}
