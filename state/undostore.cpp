/*
 * Stores the undo records of one repository as a JSON array in a file under the folder myGitDir
 * names, and captures and reverses the operations they describe. Before a discard, keepDiscard()
 * copies the files it will overwrite into a holding folder, which then moves to the trash or the
 * application data folder, and keepRefs() and keepIndexObjects() pin the needed commits under
 * references below refPrefix so that git's garbage collection keeps them. After the operation,
 * noteDiscardResult() records each file's resulting state, and newerChanges() later compares
 * against it to find edits made since. undo() writes back files, index entries, branches, stash
 * entries or branch settings and saves the record marked undone; expire() removes references,
 * records and the application's own copies older than keepDays.
 */
#include "undostore.h"

#include "git.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Optional replacement for the current time, set through UndoStore::setClock() and shared by every
// store; when empty, now() reads the system clock.
UndoStore::Clock theClock;

// Record ids are the UTC creation time in this fixed-width format, so comparing ids as strings
// orders records by time, and expire() parses an id back into a time.
const char* const idFormat = "yyyyMMdd-HHmmss-zzz";

// Byte fields such as paths and reference names go into the JSON as Base64, so bytes that are not
// valid text survive the round trip.
QString toText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The inverse of toText(); a missing or non-string value gives an empty byte array.
QByteArray fromText(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

// A file name of the trash folder must survive the trip through QString (the file manager and
// Qt see text): a component that does not is written with its odd bytes as %XX.
QString savedName(const QByteArray& path)
{
    // A component is kept as decoded text only when encoding it again gives the same bytes; with a
    // UTF-8 locale, a component holding the lone byte 0xE9 fails that test and is written as
    // "%E9", and a "%" in such a component becomes "%25". A "%" in a component that passes stays
    // as it is.
    QStringList components;
    for (const QByteArray& component : path.split('/')) {
        if (QFile::encodeName(QFile::decodeName(component)) == component) {
            components << QFile::decodeName(component);
            continue;
        }
        QString escaped;
        for (const char c : component) {
            const uchar byte = uchar(c);
            // Only bytes at or above 0x80 and the percent sign are escaped, as two uppercase hex
            // digits; other ASCII bytes are copied as they are.
            if (byte >= 0x80 || byte == '%')
                escaped += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
            else
                escaped += QLatin1Char(c);
        }
        components << escaped;
    }
    return components.join(QLatin1Char('/'));
}

// Creates a folder and its missing parents by byte name; an existing non-folder at the name is
// failure, and EEXIST from mkdir counts as success because the folder is then present.
bool makePath(const QByteArray& dir)
{
    if (dir.isEmpty())
        return true;
    struct stat info;
    if (::stat(dir.constData(), &info) == 0)
        return S_ISDIR(info.st_mode);
    // The search starts before the last byte so that a trailing slash is not the split point:
    // "/a/b/" splits at index 2 into the parent "/a". A slash at index 0 means the parent is the
    // root, which is not created.
    const int slash = dir.lastIndexOf('/', dir.size() - 2);
    if (slash > 0 && !makePath(dir.left(slash)))
        return false;
    return ::mkdir(dir.constData(), 0777) == 0 || errno == EEXIST;
}

// Everything before the last slash, so "a/b/c" gives "a/b"; a name with no slash, or whose only
// slash is the first byte, gives an empty result, which makePath() treats as nothing to create.
QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray();
}

// Byte for byte, names as bytes: QFile cannot open a name that is not valid in the locale.
bool copyFile(const QByteArray& from, const QByteArray& to, mode_t mode)
{
    // The destination's parent folders are created first, because the copy may go into a folder
    // the discard removed.
    if (!makePath(parentOf(to)))
        return false;
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Only the permission bits are used when creating; O_TRUNC empties an existing destination, so
    // a file standing there is overwritten.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    // Reads until end of file, retrying a read or write interrupted by a signal; a short write
    // continues from where it stopped, and a write of zero bytes or an error ends the copy as a
    // failure.
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(out, buffer + done, size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                ok = false;
                break;
            }
            done += written;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // Changing the mode also when the file was there: an undo gives the executable bit back.
    ok = ::fchmod(out, mode & 07777) == 0 && ok;
    // The result is false if any read, write, fchmod or close failed; the destination file is not
    // removed in that case.
    ok = ::close(out) == 0 && ok;
    return ok;
}

QByteArray readLink(const QByteArray& path)
{
    // readlink writes no terminator, so the returned length decides how much of the 4096-byte
    // buffer is kept; any failure gives an empty array.
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
    return length < 0 ? QByteArray() : target.left(int(length));
}

// The files below an untracked folder, as git clean would remove them; nested repositories
// stay (clean leaves them too).
void collectFiles(const QByteArray& workTree, const QByteArray& path, QList<QByteArray>* out)
{
    // lstat does not follow links, so a link to a folder counts as one file, and a path that
    // cannot be examined is listed as it stands.
    const QByteArray absolute = workTree + path;
    struct stat info;
    if (::lstat(absolute.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        out->append(path);
        return;
    }
    // Only the existence of ".git" is tested, so a file or a folder of that name both mark the
    // folder as a nested repository.
    if (::access((absolute + "/.git").constData(), F_OK) == 0)
        return;
    DIR* dir = ::opendir(absolute.constData());
    if (!dir)
        return;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    // Sorting makes the collected order independent of the order readdir returns.
    std::sort(names.begin(), names.end());
    QByteArray prefix = path;
    if (!prefix.endsWith('/'))
        prefix += '/';
    for (const QByteArray& name : qAsConst(names))
        collectFiles(workTree, prefix + name, out);
}

// An empty path or "." matches everything; "src/" matches any file starting with it; "src" matches
// "src" and "src/a.c" but not "srcx".
bool underPath(const QByteArray& file, const QByteArray& path)
{
    if (path.isEmpty() || path == ".")
        return true;
    if (path.endsWith('/'))
        return file.startsWith(path);
    // file.at(path.size()) is reached only when file starts with path and is not equal to it, so
    // file is longer than path.
    return file == path || (file.startsWith(path) && file.at(path.size()) == '/');
}

// Moves a folder where a file manager finds it: the trash, else our data folder.
QString moveAway(QString folder, const QString& id)
{
    // Returns the folder's new absolute location, or an empty string when neither the trash nor
    // the rename into the data folder worked.
    QString inTrash;
    QString strayTrash;
    if (QFile::moveToTrash(folder, &inTrash)) {
        // An absolute location is the real trash; a relative one is the case handled below.
        if (QFileInfo(inTrash).isAbsolute())
            return inTrash;
        // Qt 5.15 without a usable trash "succeeds" into ./files and ./info of the current
        // folder: take it from there.
        folder = QFileInfo(inTrash).absoluteFilePath();
        // strayTrash is the stray "files" folder; its sibling "info" holds the matching .trashinfo
        // entry, and both are cleared once the folder has moved on.
        strayTrash = QFileInfo(folder).absolutePath();
    }
    // The fallback is <app data>/discarded/<record id>/<folder name>; expire() deletes that
    // per-record folder when the record expires, which is why the id is part of the path.
    const QString kept = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                         + QStringLiteral("/discarded/") + id;
    QDir().mkpath(kept);
    const QString target = kept + QLatin1Char('/') + QFileInfo(folder).fileName();
    const bool moved = QDir().rename(folder, target);
    if (!strayTrash.isEmpty()) {
        const QString info = QDir::cleanPath(strayTrash + QStringLiteral("/../info"));
        QFile::remove(info + QLatin1Char('/') + QFileInfo(folder).fileName()
                      + QStringLiteral(".trashinfo"));
        // QDir::rmdir removes only empty folders, so anything else the stray folders hold stays.
        QDir().rmdir(strayTrash);
        QDir().rmdir(info);
    }
    if (moved)
        return target;
    qWarning("UndoStore: could not move '%s' to the trash or to '%s'", qUtf8Printable(folder),
             qUtf8Printable(target));
    return QString();
}

// The path is Base64 like other byte fields; mode and oid come from git's output as ASCII and are
// stored as plain text.
QJsonArray indexToJson(const QList<UndoRecord::IndexEntry>& entries)
{
    QJsonArray array;
    for (const UndoRecord::IndexEntry& entry : entries) {
        array.append(QJsonObject{{QStringLiteral("path"), toText(entry.path)},
                                 {QStringLiteral("mode"), QString::fromLatin1(entry.mode)},
                                 {QStringLiteral("oid"), QString::fromLatin1(entry.oid)},
                                 {QStringLiteral("stage"), entry.stage}});
    }
    return array;
}

QList<UndoRecord::IndexEntry> indexFromJson(const QJsonArray& array)
{
    QList<UndoRecord::IndexEntry> entries;
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        entries.append({fromText(object.value(QStringLiteral("path"))),
                        object.value(QStringLiteral("mode")).toString().toLatin1(),
                        object.value(QStringLiteral("oid")).toString().toLatin1(),
                        object.value(QStringLiteral("stage")).toInt()});
    }
    return entries;
}

// Each field is written under a fixed key that fromJson() reads back, so a new field needs both
// sides; the kind is stored as its integer value, so changing the order of UndoRecord::Kind would
// change the meaning of stored records.
QJsonObject toJson(const UndoRecord& record)
{
    QJsonArray files;
    for (const UndoRecord::File& file : record.files) {
        files.append(QJsonObject{{QStringLiteral("path"), toText(file.path)},
                                 {QStringLiteral("existed"), file.existed},
                                 {QStringLiteral("saved"), file.saved},
                                 {QStringLiteral("link"), toText(file.link)},
                                 {QStringLiteral("permissions"), file.permissions},
                                 {QStringLiteral("after"), toText(file.after)}});
    }
    QJsonArray refs;
    for (const UndoRecord::Ref& ref : record.refs) {
        refs.append(QJsonObject{{QStringLiteral("name"), toText(ref.name)},
                                {QStringLiteral("oid"), QString::fromLatin1(ref.oid)},
                                {QStringLiteral("message"), toText(ref.message)},
                                {QStringLiteral("kept"), toText(ref.kept)}});
    }
    QJsonArray config;
    // Each setting is a two-element array of key and value, which keeps repeated keys and their
    // order.
    for (const auto& entry : record.config)
        config.append(QJsonArray{toText(entry.first), toText(entry.second)});
    return QJsonObject{{QStringLiteral("id"), record.id},
                       {QStringLiteral("kind"), int(record.kind)},
                       {QStringLiteral("when"), record.when.toString(Qt::ISODateWithMs)},
                       {QStringLiteral("text"), record.text},
                       {QStringLiteral("undone"), record.undone},
                       {QStringLiteral("savedTo"), record.savedTo},
                       {QStringLiteral("files"), files},
                       {QStringLiteral("indexBefore"), indexToJson(record.indexBefore)},
                       {QStringLiteral("indexAfter"), indexToJson(record.indexAfter)},
                       {QStringLiteral("indexTouched"), record.indexTouched},
                       {QStringLiteral("refs"), refs},
                       {QStringLiteral("config"), config},
                       {QStringLiteral("remote"), toText(record.remote)},
                       {QStringLiteral("remoteRef"), toText(record.remoteRef)},
                       {QStringLiteral("remoteAfter"), toText(record.remoteAfter)}};
}

UndoRecord fromJson(const QJsonObject& object)
{
    UndoRecord record;
    record.id = object.value(QStringLiteral("id")).toString();
    record.kind = UndoRecord::Kind(object.value(QStringLiteral("kind")).toInt());
    record.when = QDateTime::fromString(object.value(QStringLiteral("when")).toString(),
                                        Qt::ISODateWithMs);
    record.text = object.value(QStringLiteral("text")).toString();
    record.undone = object.value(QStringLiteral("undone")).toBool();
    record.savedTo = object.value(QStringLiteral("savedTo")).toString();
    for (const QJsonValue& value : object.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        UndoRecord::File entry;
        entry.path = fromText(file.value(QStringLiteral("path")));
        entry.existed = file.value(QStringLiteral("existed")).toBool();
        entry.saved = file.value(QStringLiteral("saved")).toString();
        entry.link = fromText(file.value(QStringLiteral("link")));
        // A missing permissions value falls back to 0644.
        entry.permissions = file.value(QStringLiteral("permissions")).toInt(0644);
        entry.after = fromText(file.value(QStringLiteral("after")));
        record.files.append(entry);
    }
    record.indexBefore = indexFromJson(object.value(QStringLiteral("indexBefore")).toArray());
    record.indexAfter = indexFromJson(object.value(QStringLiteral("indexAfter")).toArray());
    record.indexTouched = object.value(QStringLiteral("indexTouched")).toBool();
    for (const QJsonValue& value : object.value(QStringLiteral("refs")).toArray()) {
        const QJsonObject ref = value.toObject();
        record.refs.append({fromText(ref.value(QStringLiteral("name"))),
                            ref.value(QStringLiteral("oid")).toString().toLatin1(),
                            fromText(ref.value(QStringLiteral("message"))),
                            fromText(ref.value(QStringLiteral("kept")))});
    }
    for (const QJsonValue& value : object.value(QStringLiteral("config")).toArray()) {
        const QJsonArray pair = value.toArray();
        record.config.append({fromText(pair.at(0)), fromText(pair.at(1))});
    }
    record.remote = fromText(object.value(QStringLiteral("remote")));
    record.remoteRef = fromText(object.value(QStringLiteral("remoteRef")));
    record.remoteAfter = fromText(object.value(QStringLiteral("remoteAfter")));
    return record;
}

} // namespace

// The short names behind the list model's kind role; a kind value outside the five listed gives an
// empty string.
QString UndoRecord::kindName() const
{
    switch (kind) {
    case Discard:
        return QStringLiteral("discard");
    case DeleteBranch:
        return QStringLiteral("branch");
    case ClearStash:
        return QStringLiteral("stash");
    case ForcedPush:
        return QStringLiteral("push");
    case DeleteRemoteBranch:
        return QStringLiteral("remote");
    }
    return QString();
}

// Replaces the clock for every store in the process; an empty function brings back the system
// clock.
void UndoStore::setClock(Clock clock)
{
    theClock = std::move(clock);
}

QDateTime UndoStore::now()
{
    // The result is converted to UTC whatever the clock returns, so ids and expiry limits are all
    // in UTC.
    return (theClock ? theClock() : QDateTime::currentDateTimeUtc()).toUTC();
}

UndoStore::UndoStore(const GitEnvironment* environment, const QByteArray& workTree)
    : myGit(std::make_unique<Git>(environment, workTree))
    , myWorkTree(workTree)
{
    // With a trailing slash, a relative path can be appended directly as myWorkTree + path.
    if (!myWorkTree.isEmpty() && !myWorkTree.endsWith('/'))
        myWorkTree += '/';
    // In-process: every load makes a store, and git processes keep the window waiting.
    myGitDir = myGit->commonDir();
}

UndoStore::~UndoStore() = default;

// Runs git synchronously; on failure git's trimmed error output is kept in myError for the
// caller's message, and whatever output was produced is returned either way.
QByteArray UndoStore::git(const QStringList& arguments, bool* ok, const QByteArray& input) const
{
    bool done = false;
    const QByteArray output = myGit->runOutSync("undo", arguments, false, &done, input);
    if (!done)
        myError = QString::fromUtf8(myGit->errorOutput()).trimmed();
    if (ok)
        *ok = done;
    return output;
}

// Returns false so that a caller can write return fail(...) and leave the reason in myError.
bool UndoStore::fail(const QString& error)
{
    myError = error;
    qWarning("UndoStore: %s", qUtf8Printable(error));
    return false;
}

QString UndoStore::recordsFile() const
{
    return QFile::decodeName(myGitDir) + QStringLiteral("larkspur/undo.json");
}

// A missing or unreadable file, or content that is not a JSON array, gives an empty list rather
// than an error. The descending id sort puts the newest record first whatever order the file
// holds.
QList<UndoRecord> UndoStore::records() const
{
    QList<UndoRecord> result;
    if (!isValid())
        return result;
    QFile file(recordsFile());
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array())
        result.append(fromJson(value.toObject()));
    std::sort(result.begin(), result.end(),
              [](const UndoRecord& a, const UndoRecord& b) { return a.id > b.id; });
    return result;
}

// Reads and parses the whole records file on each call.
bool UndoStore::findRecord(const QString& id, UndoRecord* record) const
{
    for (const UndoRecord& candidate : records()) {
        if (candidate.id == id) {
            *record = candidate;
            return true;
        }
    }
    return false;
}

// QSaveFile writes to a temporary file and replaces the records file only on commit(), so a failed
// write leaves the previous list in place.
bool UndoStore::writeRecords(const QList<UndoRecord>& records)
{
    QDir().mkpath(QFileInfo(recordsFile()).path());
    QJsonArray array;
    for (const UndoRecord& record : records)
        array.append(toJson(record));
    QSaveFile file(recordsFile());
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write %1: %2").arg(recordsFile(), file.errorString()));
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    return file.commit() || fail(QStringLiteral("Cannot write %1").arg(recordsFile()));
}

// Any record with the same id is replaced, and the new one goes first; the order in the file does
// not matter to readers, because records() sorts.
bool UndoStore::saveRecord(const UndoRecord& record)
{
    if (!isValid())
        return fail(QStringLiteral("Not a repository"));
    QList<UndoRecord> all = records();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&record](const UndoRecord& r) { return r.id == record.id; }),
              all.end());
    all.prepend(record);
    return writeRecords(all);
}

// The id is the creation time; when it is already used by a stored record or as the first part of
// any reference under refPrefix, the time moves on by one millisecond and the id is formed again,
// so two operations in the same millisecond get ids one millisecond apart.
UndoRecord UndoStore::newRecord(UndoRecord::Kind kind, const QString& text) const
{
    UndoRecord record;
    record.kind = kind;
    record.text = text;
    record.when = now();
    // Two operations within one millisecond still get their own names.
    const QList<UndoRecord> existing = records();
    // References are checked as well as records, because references under an id exist before the
    // record is saved, between keepRefs() and saveRecord().
    const QList<QByteArray> refs = myGit->referenceNames(refPrefix);
    for (;;) {
        record.id = record.when.toString(QLatin1String(idFormat));
        const QByteArray ownPrefix = QByteArray(refPrefix) + record.id.toLatin1() + '/';
        const bool taken =
            std::any_of(refs.begin(), refs.end(),
                        [&ownPrefix](const QByteArray& ref) { return ref.startsWith(ownPrefix); })
            || std::any_of(existing.begin(), existing.end(),
                           [&record](const UndoRecord& r) { return r.id == record.id; });
        if (!taken)
            break;
        record.when = record.when.addMSecs(1);
    }
    return record;
}

// Returns the number of records removed. References are judged by the id part of their own names,
// so they go even when their record is already gone or was never saved.
int UndoStore::expire()
{
    if (!isValid())
        return 0;
    const QDateTime limit = now().addDays(-keepDays);
    const auto expired = [&limit](const QString& id) {
        // fromString() reads the id as local time, so the spec is set to UTC to match how now()
        // formatted it; a name that does not parse is never expired.
        QDateTime when = QDateTime::fromString(id, QLatin1String(idFormat));
        when.setTimeSpec(Qt::UTC);
        return when.isValid() && when < limit;
    };

    // The references first: they are what keeps the data, whatever the records say.
    QByteArray deletions;
    const QList<QByteArray> refs = myGit->referenceNames(refPrefix);
    for (const QByteArray& ref : refs) {
        // The part after refPrefix up to the next slash is the record id.
        const QByteArray rest = ref.mid(int(qstrlen(refPrefix)));
        if (!expired(QString::fromLatin1(rest.left(rest.indexOf('/')))))
            continue;
        // All deletions go to one update-ref --stdin call, which git applies as a single
        // transaction; its result is not checked here.
        deletions += "delete " + ref + '\n';
    }
    if (!deletions.isEmpty())
        git({QStringLiteral("update-ref"), QStringLiteral("--stdin")}, nullptr, deletions);

    const QString kept =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/discarded");
    QList<UndoRecord> all = records();
    const int before = all.size();
    for (auto it = all.begin(); it != all.end();) {
        if (!expired(it->id)) {
            ++it;
            continue;
        }
        // Copies in our own folder go too; the trash is the user's to empty.
        if (it->savedTo.startsWith(kept + QLatin1Char('/')))
            QDir(kept + QLatin1Char('/') + it->id).removeRecursively();
        it = all.erase(it);
    }
    // The file is rewritten only when something was removed.
    if (all.size() != before)
        writeRecords(all);
    return before - all.size();
}

// Gives each ref a name of the form refPrefix<id>/<what>/...: a ClearStash record uses the entry's
// position (.../0, .../1), a DeleteBranch record drops "refs/heads/" (refs/heads/topic gives
// .../topic), and other kinds drop only "refs/" (refs/remotes/origin/main gives
// .../remotes/origin/main). The name is stored in ref.kept.
bool UndoStore::keepRefs(UndoRecord* record, const QByteArray& what)
{
    QByteArray updates;
    for (int i = 0; i < record->refs.size(); ++i) {
        UndoRecord::Ref& ref = record->refs[i];
        QByteArray name = QByteArray(refPrefix) + record->id.toLatin1() + '/' + what;
        if (record->kind == UndoRecord::ClearStash)
            name += '/' + QByteArray::number(i);
        else if (record->kind == UndoRecord::DeleteBranch)
            name += '/' + (ref.name.startsWith("refs/heads/") ? ref.name.mid(11) : ref.name);
        else
            name += '/' + (ref.name.startsWith("refs/") ? ref.name.mid(5) : ref.name);
        ref.kept = name;
        // "create" requires that the reference does not exist yet, and the batch is one
        // transaction, so on failure none of the references are made.
        updates += "create " + name + ' ' + ref.oid + '\n';
    }
    // A record without refs needs no git call and succeeds.
    if (updates.isEmpty())
        return true;
    bool ok = false;
    git({QStringLiteral("update-ref"), QStringLiteral("--stdin")}, &ok, updates);
    return ok || fail(QStringLiteral("Could not keep the commits: %1").arg(myError));
}

// An empty `after` marks the server branch as deleted rather than overwritten; the record keeps
// the tracking reference's old commit under a reference of its own, so that commit stays available
// for the push that restores it.
bool UndoStore::keepRemoteBranch(UndoRecord* record, const QByteArray& tracking,
                                 const QByteArray& oldId, const QByteArray& remote,
                                 const QByteArray& remoteRef, const QByteArray& after)
{
    if (!isValid())
        return fail(QStringLiteral("Not a repository"));
    // "refs/remotes/" is 13 bytes long, so "refs/remotes/origin/main" shows as "origin/main".
    const QString shown = QString::fromUtf8(tracking.startsWith("refs/remotes/") ? tracking.mid(13)
                                                                                 : tracking);
    const bool deleted = after.isEmpty();
    *record = newRecord(deleted ? UndoRecord::DeleteRemoteBranch : UndoRecord::ForcedPush,
                        deleted ? QStringLiteral("Deleted '%1' on the server").arg(shown)
                                : QStringLiteral("Overwrote '%1' by a forced push").arg(shown));
    record->refs = {{tracking, oldId, QByteArray(), QByteArray()}};
    record->remote = remote;
    record->remoteRef = remoteRef;
    record->remoteAfter = after;
    return keepRefs(record, deleted ? "branch" : "push");
}

bool UndoStore::markUndone(UndoRecord* record)
{
    record->undone = true;
    return saveRecord(*record);
}

QString UndoStore::shownName(const QByteArray& path)
{
    return savedName(path);
}

// Sums up a work-tree path as a string that changes with its type, content or permissions: empty
// when missing, "l:" plus the target for a link, "d:" for any other non-regular entry, "?" when a
// regular file cannot be opened, else "f", the octal permission bits, ":" and the SHA-1 of the
// content, such as "f644:" followed by 40 hex digits.
QByteArray UndoStore::stateOf(const QByteArray& path) const
{
    const QByteArray absolute = myWorkTree + path;
    struct stat info;
    if (::lstat(absolute.constData(), &info) != 0)
        return QByteArray();
    if (S_ISLNK(info.st_mode))
        return "l:" + readLink(absolute);
    if (!S_ISREG(info.st_mode))
        return "d:";
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const int in = ::open(absolute.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return "?";
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(in, buffer, sizeof buffer)) > 0)
        hash.addData(buffer, int(got));
    ::close(in);
    return "f" + QByteArray::number(info.st_mode & 07777, 8) + ':' + hash.result().toHex();
}

// `git ls-files -s -z`: "<mode> <oid> <stage>\t<path>\0" per entry.
QList<UndoRecord::IndexEntry> UndoStore::indexEntries(const QList<QByteArray>& paths) const
{
    QList<UndoRecord::IndexEntry> entries;
    const QByteArray output =
        git({QStringLiteral("ls-files"), QStringLiteral("-s"), QStringLiteral("-z")});
    const QSet<QByteArray> wanted(paths.begin(), paths.end());
    for (const QByteArray& line : output.split('\0')) {
        const int tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        const QByteArray path = line.mid(tab + 1);
        if (!wanted.contains(path))
            continue;
        const QList<QByteArray> fields = line.left(tab).split(' ');
        if (fields.size() == 3)
            entries.append({path, fields.at(0), fields.at(1), fields.at(2).toInt()});
    }
    return entries;
}

// The staged contents of the discarded files are objects no reference reaches: a tree of them,
// in a commit under our own reference, keeps them from the garbage collection.
bool UndoStore::keepIndexObjects(UndoRecord* record)
{
    QSet<QByteArray> blobs;
    QByteArray tree;
    for (const UndoRecord::IndexEntry& entry : qAsConst(record->indexBefore)) {
        if (entry.mode == "160000" || blobs.contains(entry.oid))
            continue;
        blobs.insert(entry.oid);
        tree += "100644 blob " + entry.oid + '\t' + entry.oid + '\0';
    }
    bool ok = false;
    // mktree -z reads NUL-terminated entries and prints the new tree's id, which is trimmed before
    // use.
    const QByteArray treeId = git({QStringLiteral("mktree"), QStringLiteral("-z")}, &ok, tree);
    if (!ok)
        return fail(QStringLiteral("Could not keep the staged contents: %1").arg(myError));
    const QByteArray commit = git({QStringLiteral("commit-tree"), QString::fromLatin1(treeId.trimmed()),
                                   QStringLiteral("-m"), QStringLiteral("Kept by Larkspur: ") + record->text},
                                  &ok);
    if (!ok)
        return fail(QStringLiteral("Could not keep the staged contents: %1").arg(myError));
    // The refs are replaced by one entry named "index", so keepRefs() files the commit as
    // refPrefix<id>/discard/index.
    record->refs = {{QByteArray("index"), commit.trimmed(), QByteArray(), QByteArray()}};
    return keepRefs(record, "discard");
}

// Captures what a discard will overwrite or remove: the paths in `whole` are collected entirely,
// `pathspec` limits which tracked changes count, and a non-empty `revision` means tracked files
// are compared with that revision rather than with the index. On failure the holding folder is
// removed and false is returned; the work tree itself is not touched here.
bool UndoStore::keepDiscard(UndoRecord* record, const QByteArray& pathspec,
                            const QByteArray& revision, const QList<QByteArray>& whole,
                            const QList<QByteArray>& submodules)
{
    if (!isValid())
        return fail(QStringLiteral("Not a repository"));

    // The tracked files the checkout will write: `git diff --name-only -z [revision]`.
    QList<QByteArray> tracked;
    // An empty pathspec skips tracked files altogether, although underPath() would treat it as
    // everything.
    if (!pathspec.isEmpty()) {
        QStringList arguments{QStringLiteral("diff"), QStringLiteral("--name-only"),
                              QStringLiteral("-z"), QStringLiteral("--no-renames")};
        if (!revision.isEmpty())
            arguments << QString::fromUtf8(revision) << QStringLiteral("--");
        bool ok = false;
        const QByteArray output = git(arguments, &ok);
        if (!ok)
            return fail(QStringLiteral("Could not list the changes: %1").arg(myError));
        for (const QByteArray& path : output.split('\0')) {
            // Submodule paths are left out, as their content is not kept here.
            if (!path.isEmpty() && underPath(path, pathspec) && !submodules.contains(path))
                tracked << path;
        }
    }
    QList<QByteArray> all;
    for (const QByteArray& path : whole) {
        if (!submodules.contains(path))
            collectFiles(myWorkTree, path.endsWith('/') ? path.chopped(1) : path, &all);
    }
    // A set beside the list: a discard of everything names thousands of files.
    QSet<QByteArray> listed(all.begin(), all.end());
    for (const QByteArray& path : qAsConst(tracked)) {
        if (!listed.contains(path)) {
            all << path;
            listed.insert(path);
        }
    }

    // Built in the git folder (the same file system as the work tree, so that the move into the
    // trash is a rename), then moved away in one piece.
    const QString holdRoot = QFile::decodeName(myGitDir) + QStringLiteral("larkspur/hold/") + record->id;
    // chopped(1) removes the trailing slash so that fileName() gives the repository folder's own
    // name, "proj" for "/src/proj/".
    QString repositoryName = QFileInfo(QFile::decodeName(myWorkTree.chopped(1))).fileName();
    const QString folderName = QStringLiteral("%1 discarded %2")
                                   .arg(repositoryName,
                                        record->when.toLocalTime().toString(
                                            QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    const QString folder = holdRoot + QLatin1Char('/') + folderName;
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("Cannot create %1").arg(folder));

    QString note = QStringLiteral("Larkspur kept these files before discarding them.\n\n"
                                  "Repository: %1\nWhen: %2\n\n")
                       .arg(QFile::decodeName(myWorkTree.chopped(1)),
                            record->when.toLocalTime().toString(Qt::ISODate));
    for (const QByteArray& path : qAsConst(all)) {
        UndoRecord::File file;
        file.path = path;
        const QByteArray absolute = myWorkTree + path;
        struct stat info;
        // A path that is missing now is still recorded, with existed false: the discard will bring
        // it back, so an undo must delete it again.
        if (::lstat(absolute.constData(), &info) == 0) {
            file.existed = true;
            if (S_ISLNK(info.st_mode)) {
                file.link = readLink(absolute);
            } else if (S_ISREG(info.st_mode)) {
                file.saved = savedName(path);
                file.permissions = int(info.st_mode & 07777);
                if (!copyFile(absolute, QFile::encodeName(folder + QLatin1Char('/') + file.saved),
                              info.st_mode)) {
                    // The whole holding root goes on the first failed copy, so no partial set of
                    // copies is left behind.
                    QDir(holdRoot).removeRecursively();
                    return fail(QStringLiteral("Could not keep a copy of '%1'").arg(savedName(path)));
                }
            } else {
                // Such a path gets no entry in the record and no line in the note.
                continue; // a submodule's folder or a special file: nothing git would write
            }
        }
        record->files.append(file);
        note += savedName(path) + QLatin1Char('\n');
        if (file.saved.isEmpty() && file.existed)
            note += QStringLiteral("  (a link to %1)\n").arg(QFile::decodeName(file.link));
        else if (!file.existed)
            note += QStringLiteral("  (was deleted; the discard brought it back)\n");
        // Names whose bytes do not survive decoding also get their raw bytes in hex, so the file
        // can be told apart from its escaped shown name.
        if (QFile::encodeName(QFile::decodeName(path)) != path)
            note += QStringLiteral("  (the name's bytes, in hex: %1)\n")
                        .arg(QString::fromLatin1(path.toHex()));
    }

    const QList<QByteArray> trackedPaths = tracked;
    // With a revision the checkout rewrites the index, so the entries of every tracked and
    // collected path are captured; without one only the collected paths are captured.
    record->indexTouched = !revision.isEmpty();
    if (record->indexTouched)
        record->indexBefore = indexEntries(trackedPaths + all);
    else
        record->indexBefore = indexEntries(all); // `git reset` drops added new files
    // indexTouched also becomes true without a revision when a collected path had an index entry,
    // so that undo restores it.
    record->indexTouched = record->indexTouched || !record->indexBefore.isEmpty();
    // The staged objects are pinned before the copies move, so a failure here still leaves nothing
    // outside the holding folder.
    if (!record->indexBefore.isEmpty() && !keepIndexObjects(record)) {
        QDir(holdRoot).removeRecursively();
        return false;
    }

    QFile noteFile(folder + QStringLiteral("/ABOUT THESE FILES.txt"));
    // A note that cannot be written does not stop the discard.
    if (noteFile.open(QIODevice::WriteOnly))
        noteFile.write(note.toUtf8());
    noteFile.close();
    record->savedTo = moveAway(folder, record->id);
    // holdRoot is removed either way; when the move failed, this deletes the copies too and the
    // error is reported.
    QDir(holdRoot).removeRecursively();
    if (record->savedTo.isEmpty())
        return fail(QStringLiteral("Could not move the kept copies to the trash"));
    return true;
}

// Runs after the discard itself: it stores each file's state and, when the index was captured, the
// index entries as the discard left them, which newerChanges() compares against later.
void UndoStore::noteDiscardResult(UndoRecord* record)
{
    QList<QByteArray> paths;
    for (UndoRecord::File& file : record->files) {
        file.after = stateOf(file.path);
        paths << file.path;
    }
    if (record->indexTouched)
        record->indexAfter = indexEntries(paths);
}

// Returns the shown names of paths or branches that differ from what the operation left; kinds
// other than Discard and DeleteBranch always give an empty list.
QStringList UndoStore::newerChanges(const UndoRecord& record) const
{
    QStringList changed;
    if (record.kind == UndoRecord::Discard) {
        QList<QByteArray> paths;
        for (const UndoRecord::File& file : record.files) {
            paths << file.path;
            // A file counts as changed when its current state string differs from the one
            // noteDiscardResult() stored.
            if (stateOf(file.path) != file.after)
                changed << savedName(file.path);
        }
        if (record.indexTouched) {
            const auto key = [](const UndoRecord::IndexEntry& e) {
                return e.path + ' ' + e.mode + ' ' + e.oid + ' ' + QByteArray::number(e.stage);
            };
            QSet<QByteArray> now;
            for (const UndoRecord::IndexEntry& entry : indexEntries(paths))
                now.insert(key(entry));
            QSet<QByteArray> then;
            for (const UndoRecord::IndexEntry& entry : record.indexAfter)
                then.insert(key(entry));
            // The symmetric difference of the two sets: a path staged again after the discard has
            // its new entry only in now and its old one only in then, and both give the same name,
            // which is added once.
            const QSet<QByteArray> differing = (now - then) + (then - now);
            for (const QByteArray& entry : differing) {
                const QString name = savedName(entry.left(entry.indexOf(' ')));
                if (!changed.contains(name))
                    changed << name;
            }
        }
    } else if (record.kind == UndoRecord::DeleteBranch) {
        // A branch that exists again at a different commit counts as changed; one still missing,
        // or back at the same commit, does not. mid(11) drops "refs/heads/".
        for (const UndoRecord::Ref& ref : record.refs) {
            bool exists = false;
            const QByteArray oid = git({QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                        QStringLiteral("-q"), QString::fromUtf8(ref.name)},
                                       &exists);
            if (exists && oid.trimmed() != ref.oid)
                changed << QString::fromUtf8(ref.name.mid(11));
        }
    }
    return changed;
}

// An operation on a server is undone by a push (AppState::runUndo), not here.
bool UndoStore::undo(UndoRecord* record)
{
    // Kinds done on a server are refused here even when undoable() holds.
    if (!record->undoable() || record->onServer())
        return fail(QStringLiteral("This operation cannot be undone"));
    // Every kind other than Discard is restored through references.
    const bool ok = record->kind == UndoRecord::Discard ? undoDiscard(record) : undoRefs(record);
    if (!ok)
        return false;
    // The record is saved as undone only after the restore worked.
    record->undone = true;
    return saveRecord(*record);
}

bool UndoStore::undoDiscard(UndoRecord* record)
{
    // Every copy must be there before anything is written back.
    for (const UndoRecord::File& file : qAsConst(record->files)) {
        if (!file.saved.isEmpty()
            && !QFileInfo::exists(record->savedTo + QLatin1Char('/') + file.saved)) {
            return fail(QStringLiteral("The kept copy of '%1' is no longer in %2 (was the trash "
                                       "emptied?)")
                            .arg(savedName(file.path), record->savedTo));
        }
    }
    QStringList failed;
    for (const UndoRecord::File& file : qAsConst(record->files)) {
        const QByteArray absolute = myWorkTree + file.path;
        struct stat info;
        const bool present = ::lstat(absolute.constData(), &info) == 0;
        // A path that the discard created is deleted again unless a folder now stands there; a
        // failed deletion is reported by name.
        if (!file.existed) {
            if (present && !S_ISDIR(info.st_mode) && ::unlink(absolute.constData()) != 0)
                failed << savedName(file.path);
            continue;
        }
        // Whatever stands there now goes, unless it is a folder (a file cannot replace it).
        if (present && !S_ISDIR(info.st_mode) && (!file.link.isEmpty() || S_ISLNK(info.st_mode)))
            ::unlink(absolute.constData());
        // Parent folders may have gone with an untracked folder the discard removed, so they are
        // created again.
        if (!makePath(parentOf(absolute))) {
            failed << savedName(file.path);
            continue;
        }
        const bool restored =
            file.link.isEmpty()
                ? copyFile(QFile::encodeName(record->savedTo + QLatin1Char('/') + file.saved),
                           absolute, mode_t(file.permissions))
                : ::symlink(file.link.constData(), absolute.constData()) == 0;
        if (!restored)
            failed << savedName(file.path);
    }

    if (record->indexTouched) {
        // Each path's entries go first, then those it had come back (stages of a conflict too).
        QByteArray input;
        QSet<QByteArray> paths;
        for (const UndoRecord::File& file : qAsConst(record->files))
            paths.insert(file.path);
        for (const UndoRecord::IndexEntry& entry : qAsConst(record->indexBefore))
            paths.insert(entry.path);
        for (const QByteArray& path : qAsConst(paths))
            input += "0 0000000000000000000000000000000000000000\t" + path + '\0';
        for (const UndoRecord::IndexEntry& entry : qAsConst(record->indexBefore))
            input += entry.mode + ' ' + entry.oid + ' ' + QByteArray::number(entry.stage) + '\t'
                     + entry.path + '\0';
        bool ok = false;
        git({QStringLiteral("update-index"), QStringLiteral("-z"), QStringLiteral("--index-info")},
            &ok, input);
        if (!ok)
            return fail(QStringLiteral("Could not restore the staged changes: %1").arg(myError));
        // The entries' file times are those of the restored files again.
        git({QStringLiteral("update-index"), QStringLiteral("-q"), QStringLiteral("--refresh")});
    }
    // File failures are reported only after the index has been restored, so the index entries come
    // back even when some files could not be written.
    if (!failed.isEmpty())
        return fail(QStringLiteral("Could not write back: %1").arg(failed.join(QStringLiteral(", "))));
    return true;
}

bool UndoStore::undoRefs(UndoRecord* record)
{
    // Entries are stored from the end of refs backwards, so refs[0] is stored last and becomes the
    // newest entry again.
    if (record->kind == UndoRecord::ClearStash) {
        // The oldest entry first, so that they come back in their order; entries stashed since
        // stay, below them.
        for (int i = record->refs.size() - 1; i >= 0; --i) {
            const UndoRecord::Ref& ref = record->refs.at(i);
            bool ok = false;
            git({QStringLiteral("stash"), QStringLiteral("store"), QStringLiteral("-m"),
                 QString::fromUtf8(ref.message), QString::fromLatin1(ref.oid)},
                &ok);
            if (!ok)
                return fail(QStringLiteral("Could not restore the stash: %1").arg(myError));
        }
        return true;
    }
    // A checked-out branch moved under the work tree would turn its files into changes.
    const QByteArray head = myGit->branch(true);
    QByteArray updates;
    for (const UndoRecord::Ref& ref : qAsConst(record->refs)) {
        if (ref.name == head) {
            return fail(QStringLiteral("The branch '%1' is checked out; check out another branch "
                                       "first.")
                            .arg(QString::fromUtf8(ref.name.mid(11))));
        }
        // Without an old value "update" sets the reference whether or not it exists; the batch is
        // one transaction, so either every branch comes back or none does.
        updates += "update " + ref.name + ' ' + ref.oid + '\n';
    }
    bool ok = false;
    git({QStringLiteral("update-ref"), QStringLiteral("-m"), QStringLiteral("larkspur: undo"),
         QStringLiteral("--create-reflog"), QStringLiteral("--stdin")},
        &ok, updates);
    if (!ok)
        return fail(QStringLiteral("Could not restore the branch: %1").arg(myError));
    // The branch's settings (its upstream) come back unless it has new ones.
    bool hasSettings = false;
    for (const auto& entry : qAsConst(record->config)) {
        git({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("--get-all"),
             QString::fromUtf8(entry.first)},
            &hasSettings);
        if (hasSettings)
            break;
    }
    for (const auto& entry : qAsConst(record->config)) {
        if (hasSettings)
            break;
        // --add keeps every value of a key that had several, in their recorded order.
        git({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("--add"),
             QString::fromUtf8(entry.first), QString::fromUtf8(entry.second)});
    }
    return true;
}
