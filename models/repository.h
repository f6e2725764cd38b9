#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class GitEnvironment;

// One registered repository or submodule as the interface sees it: its name, where it is,
// whether it can be opened, and the icon of its last status scan.
class Repository : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY statusIconChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusIconChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(QString localURL READ localURLText CONSTANT)
    Q_PROPERTY(QString path READ pathText CONSTANT)
public:
    explicit Repository(QObject* parent = nullptr);
    Repository(const GitEnvironment* environment, const QByteArray& localURL,
               QObject* parent = nullptr);
    ~Repository() override;

    const GitEnvironment* environment() const { return myEnvironment; }
    // A "file:" URL of the work tree, e.g. file:///home/me/src/project
    const QByteArray& localURL() const { return myLocalURL; }
    QString localURLText() const { return QString::fromUtf8(myLocalURL); }
    QString name() const { return myName; }
    // The work tree's folder with a trailing separator, UTF-8; empty for an empty URL.
    QByteArray path() const;
    QString pathText() const { return QString::fromUtf8(path()); }

    bool available() const { return available(myLocalURL); }
    // A folder with a ".git" entry that libgit2 opens as a repository.
    static bool available(const QByteArray& url);
    static QByteArray pathFromURL(const QByteArray& url);

    // The glyph of the last scan; before the first one, empty for a repository that can be
    // opened and the "exclamation" glyph for one that cannot.
    QString statusIcon() const;
    // Why the icon is what it is, in words for its tool tip (e.g. "Needs attention: branch
    // 'main' has no upstream branch"); empty before the first scan of an available one.
    QString statusText() const;
    // One of StatusIcons::Index; negative forgets the stored icon. The reason says why; without
    // one the icon's own meaning is said.
    void setStatusIcon(int icon, const QString& reason = QString());
    int statusIconIndex() const { return myStatusIcon; }

signals:
    void statusIconChanged();
    void availableChanged();

private:
    const GitEnvironment* myEnvironment = nullptr;
    QByteArray myLocalURL;
    QString myName;
    int myStatusIcon = -1;
    QString myStatusReason;
};
