// Reaching outside git: the user's own tools from "guitool.", a terminal and the file manager in
// the repository, the SSH key, and the check for a newer version.

#include "appstate.h"

#include "diffmodel.h"
#include "filedifftext.h"
#include "qsplashwrapper.h"
#include "repository.h"
#include "repositorymodel.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QProcessEnvironment>
#include <QUrl>
#include <QtDebug>

#ifndef LARKSPUR_DOWNLOAD_URL
// Builds that define no download site get an empty string here, which buildDownloadUrl returns as
// is.
#define LARKSPUR_DOWNLOAD_URL ""
#endif

namespace {

// Qt::UserRole and the role after it, so neither clashes with Qt's built-in roles such as the
// display text; views look them up by the names "toolIcon" and "toolName".
const int toolIconRole = 256;
const int toolNameRole = 257;

// Rebuilds the model from nothing on each call: one column, one row per tool in the map's key
// order, with the name both as the item's display text and under toolNameRole.
void toToolsModel(QStandardItemModel* model, const QMap<QString, Git::GuiTool>& tools)
{
    model->clear();
    model->setColumnCount(1);
    model->setItemRoleNames({{toolIconRole, "toolIcon"}, {toolNameRole, "toolName"}});
    for (const Git::GuiTool& tool : tools) {
        auto item = new QStandardItem(tool.name);
        item->setData(tool.icon, toolIconRole);
        item->setData(tool.name, toolNameRole);
        model->appendRow(item);
    }
}

QString processErrorText(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart:
        return QStringLiteral("Failed to start (File not found)");
    case QProcess::Crashed:
        return QStringLiteral("Crashed");
    case QProcess::Timedout:
        return QStringLiteral("Timedout");
    case QProcess::ReadError:
        return QStringLiteral("Read Error");
    case QProcess::WriteError:
        return QStringLiteral("Write Error");
    case QProcess::UnknownError:
        return QStringLiteral("Unknown Error");
    }
    // Reached only for a value outside the enumerators handled above.
    return QStringLiteral("Error Error");
}

// A tool is the user's program, not git: it must not reach our prompt server, nor have our
// prompt programs answer its own password questions. The user's own askpass settings stay.
void withoutPromptHooks(QProcessEnvironment* environment)
{
    // Only variables pointing at this program's own prompt helpers are dropped; anything else the
    // user set passes through to the tool.
    environment->remove(QStringLiteral("LARKSPUR_HOOK_CONNECTION"));
    for (const QString& name : {QStringLiteral("GIT_ASKPASS"), QStringLiteral("GIT_ASK_YESNO"),
                                QStringLiteral("SSH_ASKPASS"), QStringLiteral("SSH_ASKPASS_REQUIRE")}) {
        // Order matters: SSH_ASKPASS comes before SSH_ASKPASS_REQUIRE in the list. If SSH_ASKPASS
        // holds "Larkspur--ask-" it is removed first, and SSH_ASKPASS_REQUIRE then goes too, since
        // it no longer has an askpass to require. A user's own SSH_ASKPASS keeps both.
        if (environment->value(name).contains(QLatin1String("Larkspur--ask-"))
            || (name == QLatin1String("SSH_ASKPASS_REQUIRE")
                && !environment->contains(QStringLiteral("SSH_ASKPASS"))))
            environment->remove(name);
    }
}

} // namespace

// Only tools that need a file are listed. An empty filter puts a tool among the file tools, a
// filter containing "conflict" among the conflict tools, and any other filter in neither. A second
// tool with the same name replaces the first.
void AppState::setToolsModel(const QMap<QString, Git::GuiTool>& tools)
{
    myFileTools.clear();
    myConflictTools.clear();
    for (const Git::GuiTool& tool : tools) {
        if (!tool.needsFile)
            continue;
        if (tool.filter.isEmpty())
            myFileTools.insert(tool.name, tool);
        if (tool.filter.contains(QLatin1String("conflict")))
            myConflictTools.insert(tool.name, tool);
    }
    toToolsModel(myFileToolsModel, myFileTools);
    toToolsModel(myConflictToolsModel, myConflictTools);
}

QVariant AppState::fileToolsModel() const
{
    return QVariant::fromValue<QObject*>(myFileToolsModel);
}

QVariant AppState::conflictToolsModel() const
{
    return QVariant::fromValue<QObject*>(myConflictToolsModel);
}

// File tools are searched before conflict tools, so a name in both yields the file tool. On a miss
// *tool is left as it was.
bool AppState::searchGuiTool(const QString& name, Git::GuiTool* tool) const
{
    for (const QMap<QString, Git::GuiTool>* tools : {&myFileTools, &myConflictTools}) {
        auto found = tools->constFind(name);
        if (found != tools->constEnd()) {
            *tool = *found;
            return true;
        }
    }
    return false;
}

// A name relative to the repository becomes absolute. LINE "0" stands for no known line, the same
// value invokeToolPosition falls back to.
void AppState::invokeTool(QString tool, QString filename)
{
    const QDir repository(QString::fromUtf8(currentPath()));
    invokeToolVariables(tool, {{QStringLiteral("FILENAME"), repository.absoluteFilePath(filename)},
                               {QStringLiteral("LINE"), QStringLiteral("0")}});
}

// The line of the new file that the character at `characterPosition` of the row's diff shows
// (the interface counts characters, as it does for line ranges).
void AppState::invokeToolPosition(QString tool, DiffModel* model, int index, int characterPosition)
{
    if (!model || index < 0 || index >= model->rowCount())
        return;
    const auto diff = model->diff(index);
    const QDir repository(QString::fromUtf8(currentPath()));
    const QByteArray text = diff->rawText();
    // A negative position is passed on as -1 instead of being converted to a byte offset.
    const int position = characterPosition < 0 ? -1 : bytePosition(text, characterPosition);
    QString line = QStringLiteral("0");
    const int hunk = findHunkHeader(text, position);
    // With no hunk header found, LINE stays "0".
    if (hunk >= 0) {
        int offset = -1;
        // Starting at -1, counts each newline up to the position that is followed by a line not
        // starting with '-', so only lines present in the new file count. The header's own newline
        // brings offset to 0. In "@@ -10,3 +12,4 @@\n ctx\n-old\n+new" with the cursor on "+new",
        // offset ends at 1.
        for (int j = hunk; j <= position && j + 1 < text.size(); ++j) {
            if (text.at(j) == '\n' && text.at(j + 1) != '-')
                ++offset;
        }
        // "@@ -a,b +c,d @@": c is the first line of the hunk in the new file.
        QByteArray field;
        QByteArray added;
        QByteArray number;
        bool ok = false;
        int start = -1;
        // A header whose fields do not split this way leaves start at -1, and LINE stays "0".
        if (splitField(getNextLine(text, hunk), &field, ',', 1) && splitField(field, &added, '+', 1)
            && splitField(added, &number, ' ', 0))
            start = number.toInt(&ok);
        // With start 12 and offset 1 from the example above, LINE becomes "13". A sum of -1 keeps
        // "0".
        if (ok && start >= 0 && start + offset != -1)
            line = QString::number(start + offset);
    }
    invokeToolVariables(tool, {{QStringLiteral("FILENAME"),
                                repository.absoluteFilePath(diff->filename())},
                               {QStringLiteral("LINE"), line}});
}

// The file name and line reach the tool as whole argument words ("$FILENAME" alone) and in its
// environment, never pasted inside a word: a tool written `sh -c 'meld "$FILENAME"'` gets the
// name from its environment, so a crafted file name in a cloned repository stays a name and
// never becomes shell code.
void AppState::invokeToolVariables(const QString& tool, const QHash<QString, QString>& variables)
{
    resetActiveAction();
    Git::GuiTool guiTool;
    if (!searchGuiTool(tool, &guiTool)) {
        qCritical("AppState::invokeTool(): failed to find guiTool '%s'", qUtf8Printable(tool));
        return;
    }
    const QString directory = QString::fromUtf8(currentPath());
    if (directory.isEmpty() || !QDir(directory).exists()) {
        qCritical("AppState::invokeTool(): directory does not exist: %s", qUtf8Printable(directory));
        return;
    }
    QList<Git::CommandPart> parts;
    if (!Git::parseCommand(guiTool.cmd, &parts) || parts.isEmpty()) {
        qInfo("AppState::invokeTool(): failed to parse command: %s", qUtf8Printable(guiTool.cmd));
        return;
    }
    QStringList words;
    for (const Git::CommandPart& part : parts) {
        QString word = part.text;
        // A word is replaced only when it is exactly "$NAME" (case-insensitive) and not
        // single-quoted. "$filename" matches, but "x$FILENAME" and '$FILENAME' stay literal, so a
        // shell inside the tool reads them from the environment. The first matching variable wins.
        for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable) {
            if (!part.singleQuoted
                && word.compare(QLatin1Char('$') + variable.key(), Qt::CaseInsensitive) == 0) {
                word = variable.value();
                break;
            }
        }
        words << word;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    withoutPromptHooks(&environment);
    // FILENAME and LINE override any variables of the same name in the inherited environment.
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        environment.insert(variable.key(), variable.value());
    // No parent. The process deletes itself when finished, or in the error handler when it never
    // started, because finished is not emitted in that case.
    auto process = new QProcess;
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(QDir(directory).absolutePath());
    // words is never empty here, since parts was checked to be non-empty. The program itself may
    // be a substituted variable.
    const QString program = words.takeFirst();
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
            &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, this,
            [this, process, tool, program, words](QProcess::ProcessError error) {
                const QString text = processErrorText(error);
                qInfo("AppState::invokeTool(): failed to start: '%s', %s: %s %s",
                      qUtf8Printable(tool), qUtf8Printable(text), qUtf8Printable(program),
                      qUtf8Printable(words.join(QLatin1Char(' '))));
                messageBox(QStringLiteral("Failed to start tool '%1': %2, %3").arg(tool, program, text));
                if (error == QProcess::FailedToStart)
                    process->deleteLater();
            });
    // Built only for the debug line below.
    QString shown;
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        shown += QStringLiteral("%1='%2' ").arg(variable.key(), variable.value());
    qDebug("invoking tool: %s with variables %s: %s %s", qUtf8Printable(tool),
           qUtf8Printable(shown), qUtf8Printable(program),
           qUtf8Printable(words.join(QLatin1Char(' '))));
    process->start(program, words);
}

// A program of the desktop that may be missing: the user is told so, nothing else changes.
void AppState::runExternal(const QStringList& command)
{
    if (command.isEmpty() || !requireRepository())
        return;
    const QString program = command.first();
    // Looked up on PATH first, so a missing program gives this message rather than a silent
    // startDetached failure.
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        messageBox(QStringLiteral("'%1' was not found. Please install it to use this.").arg(program));
        return;
    }
    if (!QProcess::startDetached(program, command.mid(1), QString::fromUtf8(currentPath())))
        messageBox(QStringLiteral("Failed to start '%1'.").arg(program));
}

void AppState::onOpenExternalTerminal()
{
    // Started with no arguments; runExternal sets the repository as its working directory.
    runExternal({QStringLiteral("x-terminal-emulator")});
}

void AppState::onOpenExternalFileManager()
{
    runExternal({QStringLiteral("xdg-open"), QString::fromUtf8(currentPath())});
}

// Only the RSA public key is read. A missing or unreadable file gives an empty string.
QString AppState::sshKey() const
{
    QFile file(QDir::homePath() + QStringLiteral("/.ssh/id_rsa.pub"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromLatin1(file.readAll());
}

// Runs ssh-keygen synchronously inside a nested event loop. The window keeps handling events, but
// the call returns only after the program exits or fails to start.
void AppState::sshKeyGenerate()
{
    const QString keyFile = QDir::homePath() + QStringLiteral("/.ssh/id_rsa");
    // A key that exists is never overwritten: it may be the user's only way into a server.
    if (QFile::exists(keyFile) || QFile::exists(keyFile + QStringLiteral(".pub"))) {
        messageBox(QStringLiteral("There is an SSH key already: '%1'.").arg(keyFile));
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty()) {
        messageBox(QStringLiteral("Failed to generate ssh-key:\n'ssh-keygen' was not found. "
                                  "Please install OpenSSH's client programs."));
        return;
    }
    // Makes sure the folder for keyFile exists before ssh-keygen writes to it.
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh"));
    QProcess process;
    process.setWorkingDirectory(QDir::homePath());
    QEventLoop loop;
    QString collected;
    connect(&process, &QProcess::readyReadStandardOutput, this, [&] {
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        collected += text;
        terminalOut(text);
    });
    connect(&process, &QProcess::readyReadStandardError, this, [&] {
        const QString text = QString::fromUtf8(process.readAllStandardError());
        collected += text;
        terminalOut(text);
    });
    // Without a passphrase: the program has no terminal to ask one on (git's own prompt asks
    // for it when the key is used, should the user add one later with ssh-keygen -p).
    QStringList arguments{QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
                          QStringLiteral("4096"), QStringLiteral("-N"), QString()};
    // The author's email becomes the key comment only when one is set.
    if (!myAuthorEmail.isEmpty())
        arguments << QStringLiteral("-C") << myAuthorEmail;
    arguments << QStringLiteral("-f") << keyFile;
    terminalOut(QStringLiteral("ssh-keygen %1").arg(arguments.join(QLatin1Char(' '))));
    // Emits sshKeyChanged on failure as well, so the interface reads sshKey again either way.
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
            [&](int exitCode, QProcess::ExitStatus) {
                if (exitCode != 0) {
                    qCritical("AppState::sshKeyGenerate(): failed to generate ssh-key: %s (Exit %i)",
                              qUtf8Printable(collected), exitCode);
                    messageBox(QStringLiteral("Failed to generate ssh-key:\n%1").arg(collected));
                }
                terminalOutFinish();
                loop.quit();
                emit sshKeyChanged();
            });
    process.start(QStringLiteral("ssh-keygen"), arguments);
    // Waits up to 30 s. On failure it returns before determinedActionStarted, so no unmatched
    // determinedActionFinished follows.
    if (!process.waitForStarted(30000)) {
        qCritical("AppState::sshKeyGenerate(): failed to start generate ssh-key: %s",
                  qUtf8Printable(collected));
        messageBox(QStringLiteral("Failed to generate ssh-key:\n %1").arg(collected));
        return;
    }
    // ssh-keygen gets end of input on stdin, so a question it asks there cannot leave the loop
    // waiting.
    process.closeWriteChannel();
    determinedActionStarted();
    loop.exec();
    determinedActionFinished();
}

QString AppState::downloadUrl() const
{
    return myDownloadUrl;
}

void AppState::setDownloadUrl(const QString& url)
{
    myDownloadUrl = url;
}

QString AppState::buildDownloadUrl()
{
    return QStringLiteral(LARKSPUR_DOWNLOAD_URL);
}

// Asks the download site which installer is the latest. Without a site configured for the build
// nothing is sent at all.
void AppState::startCheckIfNewVersionAvailable()
{
    if (myDownloadUrl.isEmpty())
        return;
    auto manager = new QNetworkAccessManager(this);
    const QUrl url(QStringLiteral("%1/installer/latest%2?%3")
                       .arg(myDownloadUrl, QStringLiteral("-linux"), myRandomIdentifier));
    QNetworkReply* reply = manager->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, manager, reply] {
        // Both objects are deleted only once control returns to the event loop, so reply is still
        // read below.
        reply->deleteLater();
        manager->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            qCritical("Error requesting whether update is available: %s",
                      qUtf8Printable(reply->errorString()));
            return;
        }
        QByteArray body = reply->readAll();
        // Anything from the first NUL byte onward is ignored.
        const int nul = body.indexOf('\0');
        if (nul >= 0)
            body.truncate(nul);
        // "Larkspur-<version>.<extension>"
        const QString file = QString::fromLatin1(body).trimmed();
        const int dot = file.lastIndexOf(QLatin1Char('.'));
        // "Larkspur-" is 9 characters long, so dot must lie after it for the version to be
        // non-empty. "Larkspur-x.y.run" has its last dot at 12, and mid(9, 3) gives "x.y".
        // "Larkspur-run" has its last dot at 8 and is rejected.
        if (!file.startsWith(QLatin1String("Larkspur-")) || dot <= 9) {
            qInfo("AppState::startCheckIfNewVersionAvailable(): the answer '%s' names no version",
                  qUtf8Printable(file.left(200)));
            return;
        }
        const QString latest = file.mid(9, dot - 9);
        // An answer whose version text contains the running version string anywhere counts as
        // current.
        if (latest.contains(versionString()))
            return;
        qInfo("Update available: '%s' current version is '%s'", qUtf8Printable(latest),
              qUtf8Printable(versionString()));
        // The flag only ever goes from false to true, and the signal fires once however often the
        // check runs.
        if (!myNewVersionAvailable) {
            myNewVersionAvailable = true;
            emit newVersionAvailableChanged();
        }
    });
}
