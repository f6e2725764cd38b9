/*
 * Indexes the references of one repository twice: by full name for refNamed(), and by commit id
 * for the log rows. setRefs() rebuilds both indexes from scratch and then emits refsChanged, and
 * lookupRefs() copies one commit's list into a RefList. The overload taking the reader's
 * references converts them to Ref first, so both overloads end in the same rebuild.
 */
#include "refsprovider.h"

#include "git.h"
#include "reflist.h"

RefsProvider::RefsProvider(const GitEnvironment* environment, QObject* parent)
    : QObject(parent)
    , myEnvironment(environment)
{
}

void RefsProvider::setRefs(const QList<ReadRefs::Ref>& refs, const QByteArray& repositoryPath)
{
    QList<Ref> converted;
    converted.reserve(refs.size());
    for (const ReadRefs::Ref& ref : refs)
        converted.append(Ref(ref));
    setRefs(converted, repositoryPath);
}

void RefsProvider::setRefs(const QList<Ref>& refs, const QByteArray& repositoryPath)
{
    // Built once before the loop; every tag resolution below goes through it.
    const Git git(myEnvironment, repositoryPath);
    myRepositoryPath = repositoryPath;
    myRefs.clear();
    myRefsByName.clear();
    for (const Ref& ref : refs) {
        // References of unknown kind enter neither index; a full name seen twice keeps the later
        // reference in the name index.
        if (ref.type() != Ref::Unknown)
            myRefsByName.insert(ref.fullName(), ref);
        switch (ref.type()) {
        case Ref::LocalBranch:
        case Ref::RemoteBranch:
            myRefs[ref.id()].append(ref);
            break;
        case Ref::Tag: {
            // A tag object is not a commit of the log: it labels the commit it finally names,
            // through tags of tags.
            const QByteArray commit = git.resolveTag(ref.id());
            // A tag that resolves to nothing stays findable by name but labels no commit.
            if (!commit.isEmpty())
                myRefs[commit].append(ref);
            break;
        }
        case Ref::Unknown:
            break;
        }
    }
    emit refsChanged();
}

const Ref* RefsProvider::refNamed(const QByteArray& fullName) const
{
    const auto found = myRefsByName.constFind(fullName);
    return found == myRefsByName.constEnd() ? nullptr : &found.value();
}

void RefsProvider::lookupRefs(const QByteArray& id, RefList* list) const
{
    const auto found = myRefs.constFind(id);
    if (found == myRefs.constEnd())
        return;
    const QVector<Ref>& refs = found.value();
    // Walking backwards while prepending puts the commit's references, in stored order, ahead of
    // whatever the list already held: stored a, b prepends b, then a, so the list reads a, b.
    for (auto it = refs.crbegin(); it != refs.crend(); ++it)
        list->prepend(*it);
}
