// Open and merged branches of a big repository, against git's own answer to the same question.
// Usage: bench_branches <repository>

#include "benchutil.h"
#include "git.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>

#include <git2.h>

#include <cstdio>

namespace {

// Runs git in the repository and gathers its output lines as a set. Empty lines, such as the one
// after the final newline, are dropped. It waits without a time-out and does not look at the exit
// code.
QSet<QByteArray> gitLines(const QString& repository, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(repository);
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(-1);
    QSet<QByteArray> lines;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            lines.insert(line);
    }
    return lines;
}

// Prints the sizes, then up to ten names found only in ours and names found only in git's up to a
// shared total of twenty. Example: 25 names only in ours use up the counter, so none of git's are
// shown. Returns whether the sets match.
bool sameBranches(const char* figure, const QSet<QByteArray>& ours, const QSet<QByteArray>& git)
{
    if (ours == git) {
        std::printf("%s: %d branches, the same as git's\n", figure, int(ours.size()));
        return true;
    }
    std::printf("%s: MISMATCH, ours %d, git %d\n", figure, int(ours.size()), int(git.size()));
    int shown = 0;
    for (const QByteArray& name : ours - git) {
        if (shown++ < 10)
            std::printf("  only ours: %s\n", name.constData());
    }
    for (const QByteArray& name : git - ours) {
        if (shown++ < 20)
            std::printf("  only git's: %s\n", name.constData());
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Exit codes: 2 for usage, 1 for any mismatch, 0 when both comparisons agree.
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_branches <repository>\n");
        return 2;
    }
    const QString repository = QString::fromLocal8Bit(argv[1]);
    const QByteArray path = repository.toUtf8();
    // Must come before any Git object is built; git_libgit2_shutdown at the end pairs with it.
    git_libgit2_init();
    bool ok = true;

    // Open branches: tips not contained in HEAD. Symbolic references (origin/HEAD) are not
    // branches of their own for us.
    const QStringList noMerged{QStringLiteral("for-each-ref"), QStringLiteral("--no-merged"),
                               QStringLiteral("HEAD"), QStringLiteral("--format=%(refname)"),
                               QStringLiteral("refs/heads"), QStringLiteral("refs/remotes")};
    QList<Git::OpenBranch> open;
    Bench::phase("the open branches, by git and by Git::openBranches", 600);
    // The medians come back in the order of the lambdas: index 0 is git's and index 1 is ours, as
    // the printout labels them.
    const QVector<double> openMedians = Bench::alternate(
        5, {[&]() { Bench::runToNull(QStringLiteral("git"), noMerged, repository); },
            [&]() {
                // Cleared each round, so the comparison below sees only the last run's list.
                open.clear();
                // A new Git each round, so opening the repository counts in our time.
                Git git(nullptr, path);
                git.openBranches(&open);
            }});
    const double gitOpen = openMedians.at(0);
    const double oursOpen = openMedians.at(1);
    QSet<QByteArray> oursOpenNames;
    for (const Git::OpenBranch& branch : open)
        oursOpenNames.insert(branch.fullName);
    QSet<QByteArray> gitOpenNames;
    // git's list is read again outside the timing. Remote HEAD references such as
    // refs/remotes/origin/HEAD are dropped, as ours leaves them out.
    for (const QByteArray& name : gitLines(repository, noMerged)) {
        if (!(name.startsWith("refs/remotes/") && name.endsWith("/HEAD")))
            gitOpenNames.insert(name);
    }
    ok &= sameBranches("openBranches", oursOpenNames, gitOpenNames);

    // Merged local branches: ours leaves out main itself and the stable branches.
    const QStringList merged{QStringLiteral("branch"), QStringLiteral("--merged"), QStringLiteral("main"),
                             QStringLiteral("--format=%(refname:short)")};
    QList<QByteArray> mergedNames;
    Bench::phase("the merged branches, by git and by Git::mergedBranches", 600);
    const QVector<double> mergedMedians = Bench::alternate(
        5, {[&]() { Bench::runToNull(QStringLiteral("git"), merged, repository); },
            [&]() {
                mergedNames.clear();
                Git git(nullptr, path);
                git.mergedBranches(QByteArray(), "main", &mergedNames);
            }});
    const double gitMerged = mergedMedians.at(0);
    const double oursMerged = mergedMedians.at(1);
    Git git(nullptr, path);
    QSet<QByteArray> gitMergedNames;
    // git also lists main and the stable branches. Filtering them with our own isStableBranch
    // leaves the merge test as the only thing compared.
    for (const QByteArray& name : gitLines(repository, merged)) {
        if (name != "main" && !git.isStableBranch(name))
            gitMergedNames.insert(name);
    }
    // Ours turns into a set, so order and duplicates do not count.
    ok &= sameBranches("mergedBranches", QSet<QByteArray>(mergedNames.begin(), mergedNames.end()),
                       gitMergedNames);

    Bench::result("openBranches", oursOpen, gitOpen, 1.0);
    Bench::result("mergedBranches", oursMerged, gitMerged, 1.0);
    std::printf("median of 5: openBranches %.3f s (git %.3f s), mergedBranches %.3f s (git %.3f s)\n", oursOpen, gitOpen,
                oursMerged, gitMerged);
    git_libgit2_shutdown();
    return ok ? 0 : 1;
}
