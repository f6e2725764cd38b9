#pragma once

#include "ref.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVector>

class GitEnvironment;
class RefList;

// All references of the current repository, indexed by the commit they point at, so that
// every log row can find its labels at once.
class RefsProvider : public QObject
{
    Q_OBJECT
public:
    explicit RefsProvider(const GitEnvironment* environment = nullptr, QObject* parent = nullptr);

    // Replaces the whole index with the references read from the repository at
    // `repositoryPath` (annotated tags are looked up there to find their commit).
    void setRefs(const QList<Ref>& refs, const QByteArray& repositoryPath);
    void setRefs(const QList<ReadRefs::Ref>& refs, const QByteArray& repositoryPath);
    // Prepends the references of commit `id` to `list`, so that they end up in the order
    // setRefs() received them.
    void lookupRefs(const QByteArray& id, RefList* list) const;
    // The references of commit `id`, in the order setRefs() received them.
    QVector<Ref> refs(const QByteArray& id) const { return myRefs.value(id); }
    bool hasRefs(const QByteArray& id) const { return myRefs.contains(id); }
    // The branch or tag of that full name, null when there is none.
    const Ref* refNamed(const QByteArray& fullName) const;
    QByteArray repositoryPath() const { return myRepositoryPath; }

signals:
    void refsChanged();

private:
    const GitEnvironment* myEnvironment;
    QHash<QByteArray, QVector<Ref>> myRefs;
    QHash<QByteArray, Ref> myRefsByName;
    QByteArray myRepositoryPath;
};
