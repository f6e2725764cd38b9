#include "filediffunknown.h"

#include "filedifftext.h"
#include "git.h"
#include "gitenvironment.h"
#include "rawfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QtDebug>

FileDiffUnknown::FileDiffUnknown(const QString& repositoryPath, const QByteArray& file,
                                 QObject* parent)
    : FileDiffInterface(parent)
    , name(file)
{
    const Git git(EmptyEnvironment::instance(), repositoryPath.toUtf8());
    if (git.isBinary(file)) {
        html = QStringLiteral("<font color=\"%1\">New file (binary data)</font></br>")
                   .arg(QLatin1String(diffLineColors[DiffLineHunkHeader]))
                   .toUtf8();
        return;
    }

    // The file is opened by its name's bytes: a name that is not valid UTF-8 has no QString
    // that would name it.
    const QByteArray bytes = repositoryPath.toUtf8() + '/' + name;
    const QString path = repositoryPath + QLatin1Char('/') + QString::fromUtf8(name);
    QFile input;
    QString error;
    if (!openFileForReading(bytes, &input, QIODevice::ReadOnly | QIODevice::Text, &error)) {
        qCritical("FileDiffUnknown::FileDiffUnknown(): Error reading from file '%s': %s",
                  qUtf8Printable(path), qUtf8Printable(error));
        html = QStringLiteral("<pre><font color=\"%1\">")
                   .arg(QLatin1String(diffLineColors[DiffLineOther]))
                   .toUtf8();
        html += htmlEscape(
            QCoreApplication::translate("FileDiffUnknown", "Error reading from file '%1'")
                .arg(path)
                .toUtf8());
        html += "</font></pre>";
        return;
    }
    html = QStringLiteral("<font color=\"%1\">New file</font></br><pre><font color=\"%2\">")
               .arg(QLatin1String(diffLineColors[DiffLineHunkHeader]),
                    QLatin1String(diffLineColors[DiffLineInserted]))
               .toUtf8();
    const QByteArray contents = input.readAll();
    htmlEscapeAppend(&html, contents.constData(), contents.size());
    html += "</font></pre>";
}

FileDiffInterface* FileDiffUnknown::clone() const
{
    auto copy = new FileDiffUnknown;
    copy->name = name;
    copy->html = html;
    return copy;
}
