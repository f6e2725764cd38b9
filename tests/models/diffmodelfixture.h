#pragma once

// A repository to read diffs from and the small helpers the diff model's tests share.

#include "diffmodel.h"
#include "filediff.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "gitrepofixture.h"
#include "readdiff.h"
#include "testsandbox.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <filesystem>

namespace DiffModelFixture {

using Flag = FileDiffInterface::CheckedFlag;
inline constexpr int gitTimeout = 30000;

// "été.txt" in Latin-1: not valid UTF-8, so git's pathspec for it is a glob, "?t?.txt",
// which also matches "ata.txt".
inline const QByteArray latin1Name("\xe9t\xe9.txt");

inline QSharedPointer<FileDiffInterface> makeDiff(const QByteArray& name, int insertions = 1,
                                                  int deletions = 0)
{
    QByteArray piece = "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/"
                       + name + "\n@@ -1," + QByteArray::number(deletions) + " +1,"
                       + QByteArray::number(insertions) + " @@\n";
    for (int i = 0; i < deletions; ++i)
        piece += "-old\n";
    for (int i = 0; i < insertions; ++i)
        piece += "+new\n";
    return QSharedPointer<FileDiffInterface>(new FileDiff(piece), &QObject::deleteLater);
}

// A repository in a temporary folder, changed with git and the shell.
struct Repo
{
    Repo() { git(QStringLiteral("init -q")); }
    // QDir cannot name files whose names are not UTF-8, so it could not remove them.
    ~Repo()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir.path().toStdString(), ignored);
    }

    QByteArray git(const QString& commandLine) { return RepoFixture::runGit(path, commandLine); }
    void sh(const QString& script)
    {
        TestSandbox::runProgram(QStringLiteral("sh"), path, {QStringLiteral("-c"), script});
    }
    // By the name's bytes: a QString cannot name a file whose name is not UTF-8.
    void write(const QByteArray& name, const QByteArray& contents)
    {
        std::FILE* file = std::fopen((path.toUtf8() + '/' + name).constData(), "wb");
        QVERIFY(file);
        std::fwrite(contents.constData(), 1, size_t(contents.size()), file);
        std::fclose(file);
    }

    QTemporaryDir dir;
    QString path = dir.path();
};

// What the owner of a model installs: `git diff` with `arguments`, rows through newDiff().
inline DiffModel::ReaderFunction gitDiffReader(const QString& repository,
                                               const QStringList& arguments, int* calls = nullptr)
{
    return [repository, arguments, calls](DiffModel* model, std::function<void(bool)> done) {
        if (calls)
            ++*calls;
        auto* reader = new ReadDiff(model);
        auto* executor = new GitExecutor(EmptyEnvironment::instance(),
                                         ReadDiff::doReadDiffArgs(arguments), reader, model);
        QObject::connect(reader, &ReadDiff::newDiffReady, model, &DiffModel::newDiff);
        QObject::connect(reader, qOverload<>(&ReadDiff::finished), model,
                         [reader, executor, done] {
                             reader->deleteLater();
                             executor->deleteLater();
                             done(true);
                         });
        if (!executor->start(repository))
            done(false);
    };
}

// A reader that completes only when the test says so.
struct HeldReader
{
    DiffModel::ReaderFunction function()
    {
        return [this](DiffModel*, std::function<void(bool)> done) {
            ++calls;
            this->done = std::move(done);
        };
    }
    int calls = 0;
    std::function<void(bool)> done;
};

inline bool readAll(DiffModel& model)
{
    QSignalSpy finished(&model, &DiffModel::readingDiffFinished);
    model.startReadingDiff();
    return model.completed() || finished.wait(gitTimeout);
}

inline QList<QByteArray> paths(const DiffModel& model)
{
    QList<QByteArray> list;
    model.getPaths(&list);
    return list;
}

inline Flag checkedOf(DiffModel& model, const QByteArray& path)
{
    const int row = findExactPosition([&] {
        FileDiffList list;
        for (int i = 0; i < model.rowCount(); ++i)
            list << model.diff(i);
        return list;
    }(), path);
    return row < 0 ? Flag(-2) : model.diff(row)->checked();
}

inline int rowOf(const DiffModel& model, const QByteArray& path)
{
    for (int i = 0; i < model.rowCount(); ++i) {
        if (model.diff(i)->path() == path)
            return i;
    }
    return -1;
}

inline QVector<int> rolesOf(const QList<QVariant>& dataChanged)
{
    return dataChanged.at(2).value<QVector<int>>();
}

} // namespace DiffModelFixture
