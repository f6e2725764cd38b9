#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Every test executable gets a private HOME, XDG folders and global git configuration, made
// in a temporary folder before main() runs and removed when the process ends.
namespace TestSandbox {

QString home();

// Runs a command (the real git unless `program` says otherwise) and fails the current test
// with its output when it does not exit with 0. Returns standard output.
QByteArray run(const QString& workingDirectory, const QStringList& gitArguments,
               const QByteArray& input = QByteArray());
QByteArray runProgram(const QString& program, const QString& workingDirectory,
                      const QStringList& arguments, const QByteArray& input = QByteArray(),
                      const QProcessEnvironment& environment = QProcessEnvironment());

// Writes `contents` to `path`, creating the folders on the way.
void writeFile(const QString& path, const QByteArray& contents);
QByteArray readFile(const QString& path);

} // namespace TestSandbox
