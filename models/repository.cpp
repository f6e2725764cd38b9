/*
 * Gives the interface one repository: a name taken from the last folder of its file URL, a native
 * path, whether it can be opened, and a status icon with its reason. Availability is not stored.
 * While no icon has been set, statusIcon() and statusText() look at the disk each time they are
 * read. setStatusIcon() normalizes the index and signals only when something changed.
 */
#include "repository.h"

#include "git.h"
#include "gitenvironment.h"
#include "logger.h"
#include "statusicons.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>

namespace {

// The interface reads these objects through model roles and properties; they belong to their
// node, never to the JavaScript engine that happens to hold a reference.
void keepCppOwnership(Repository* repository)
{
    QQmlEngine::setObjectOwnership(repository, QQmlEngine::CppOwnership);
}

} // namespace

Repository::Repository(QObject* parent)
    : QObject(parent)
{
    keepCppOwnership(this);
}

Repository::Repository(const GitEnvironment* environment, const QByteArray& localURL,
                       QObject* parent)
    : QObject(parent)
    , myEnvironment(environment)
    , myLocalURL(localURL)
    , myName(QFileInfo(QUrl(QString::fromUtf8(localURL)).toLocalFile()).fileName())
{
    keepCppOwnership(this);
}

Repository::~Repository() = default;

QByteArray Repository::pathFromURL(const QByteArray& url)
{
    if (url.isEmpty())
        return QByteArray();
    const QString local = QUrl(QString::fromUtf8(url)).toLocalFile();
    return QDir::toNativeSeparators(local + QLatin1Char('/')).toUtf8();
}

QByteArray Repository::path() const
{
    return pathFromURL(myLocalURL);
}

bool Repository::available(const QByteArray& url)
{
    if (url.isEmpty())
        return false;
    const QByteArray path = pathFromURL(url);
    // ".git" may be a folder or a file; either one passes this first check.
    if (!QFileInfo::exists(QString::fromUtf8(path) + QStringLiteral(".git"))) {
        qCDebug(Logger::scanning, "RepositoryModel::isGitRepositoryAvailable(%s): failed to find gitfile",
                url.constData());
        return false;
    }
    // Opened through the empty environment, not the repository's own.
    if (!Git(EmptyEnvironment::instance(), path).isValid()) {
        qCDebug(Logger::scanning,
                "RepositoryModel::isGitRepositoryAvailable(%s): failed to verify git database",
                url.constData());
        return false;
    }
    return true;
}

QString Repository::statusIcon() const
{
    if (myStatusIcon >= 0)
        return StatusIcons::glyph(myStatusIcon);
    return available() ? QString() : StatusIcons::glyph(StatusIcons::Exclamation);
}

QString Repository::statusText() const
{
    if (!myStatusReason.isEmpty())
        return myStatusReason;
    if (myStatusIcon < 0)
        return available() ? QString() : StatusIcons::meaning(StatusIcons::Exclamation);
    return StatusIcons::meaning(myStatusIcon);
}

void Repository::setStatusIcon(int icon, const QString& reason)
{
    // Indexes out of range, Count itself included, become Undefined. Every negative value is
    // stored as -1, the "no icon" state.
    if (icon >= StatusIcons::Count)
        icon = StatusIcons::Undefined;
    if (icon < 0)
        icon = -1;
    if (icon == myStatusIcon && reason == myStatusReason)
        return;
    myStatusIcon = icon;
    myStatusReason = reason;
    emit statusIconChanged();
}
