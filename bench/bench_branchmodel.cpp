// Filling the four branch lists of the controller for a repository of 2,000 branches and 100
// tags (all branches dated and sorted by date, the open branches grouped by commit, the stable
// branches, the version tags) from the references the load read, against git listing the same
// references with their dates.
// Usage: bench_branchmodel <repository>
#include "benchutil.h"

#include "branchlistmodel.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "logger.h"
#include "readrefs.h"
#include "refsprovider.h"

#include <QCoreApplication>

#include <git2.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_branchmodel <repository>\n");
        return 2;
    }
    const QString repo = QString::fromLocal8Bit(argv[1]);
    const QByteArray path = repo.toUtf8();
    git_libgit2_init();
    Logger::applyFilterRules(); // the program's own rules: no debug chatter
    const GitEnvironment* environment = EmptyEnvironment::instance();

    Bench::phase("the references and the branch lists", 600);
    // What the loading of the repository hands to the lists (read outside the timing).
    QList<ReadRefs::Ref> refs;
    ReadRefs reader(&refs);
    GitExecutor executor(environment, ReadRefs::doReadRefsArgs(), &reader);
    if (!executor.start(repo) || !executor.waitForFinished()) {
        std::fprintf(stderr, "bench_branchmodel: cannot read the references of %s\n", qPrintable(repo));
        return 1;
    }
    QStringList names;
    QStringList tags;
    for (const ReadRefs::Ref& ref : qAsConst(refs)) {
        if (ref.type == ReadRefs::LocalBranch) {
            names << QString::fromUtf8(ref.name);
        } else if (ref.type == ReadRefs::RemoteBranch) {
            QByteArray remote;
            QByteArray branch;
            if (Git::splitLocalTrackingBranch(ref.name, &remote, &branch) && branch != "HEAD"
                && !branch.isEmpty() && !names.contains(QString::fromUtf8(branch)))
                names << QString::fromUtf8(ref.fullName);
        } else if (ref.type == ReadRefs::Tag) {
            tags << QString::fromUtf8(ref.name);
        }
    }
    QStringList stable;
    QList<Git::OpenBranch> open;
    {
        Git git(environment, path);
        for (const QString& name : qAsConst(names)) {
            if (git.isStableBranch(name.toUtf8()))
                stable << name;
        }
        git.openBranches(&open);
    }

    // The controller's lists, with its reference index filled by the load.
    RefsProvider provider(environment);
    provider.setRefs(refs, path);
    BranchListModel branchModel(&provider, environment);
    BranchListModel openBranchesModel(&provider, environment);
    BranchListModel stableBranchesModel(&provider, environment);
    BranchListModel versionTagsModel(&provider, environment);
    const QStringList listing = ReadRefs::doReadRefsArgs();
    bool gitOk = true;
    const QVector<double> medians = Bench::alternate(
        9, {[&] { gitOk &= Bench::runToNull(QStringLiteral("git"), listing, repo); },
            [&] {
                branchModel.setRepository(path);
                branchModel.setSortOrder(BranchListModel::SortDate);
                branchModel.setBranchList(names, refs);
                stableBranchesModel.setRepository(path);
                stableBranchesModel.setSortOrder(BranchListModel::SortName);
                stableBranchesModel.setBranchList(stable, refs);
                versionTagsModel.setRepository(path);
                versionTagsModel.setBranchList(tags, refs);
                openBranchesModel.clear();
                openBranchesModel.setSortOrder(BranchListModel::SortDate);
                openBranchesModel.setRepository(path);
                openBranchesModel.setBranchList(open);
            }});
    // For comparison: the lists of names dated by looking each one up in the repository.
    BranchListModel lookedUp(&provider, environment);
    lookedUp.setRepository(path);
    lookedUp.setSortOrder(BranchListModel::SortDate);
    const double lookups = Bench::alternate(3, {[&] { lookedUp.setBranchList(names); }}).at(0);
    std::printf("all branches looked up in the repository instead: %.4fs\n", lookups);
    if (!gitOk)
        std::fprintf(stderr, "git for-each-ref failed\n");
    std::printf("branches=%d open=%d stable=%d tags=%d median of 9: git=%.4fs ours=%.4fs\n",
                branchModel.rowCount(), openBranchesModel.rowCount(), stableBranchesModel.rowCount(),
                versionTagsModel.rowCount(), medians.at(0), medians.at(1));
    Bench::result("branchmodel_fill", medians.at(1), medians.at(0), 1.3);
    git_libgit2_shutdown();
    return branchModel.rowCount() >= 2000 ? 0 : 1;
}
