#include "git.h"
#include "gitrepofixture.h"
#include "pushmodel.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using RepoFixture::runGit;

namespace {

constexpr int timeout = 30000;

// A repository on "main" with the remotes given as "name=url" and, for "main", an upstream.
QString makeRepository(const QTemporaryDir& dir, const QStringList& remotes,
                       const QString& mainRemote = QString())
{
    const QString path = dir.path() + QStringLiteral("/repo");
    TestSandbox::run(dir.path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
                                  QStringLiteral("main"), path});
    for (const QString& remote : remotes) {
        const QStringList parts = remote.split(QLatin1Char('='));
        TestSandbox::run(path, {QStringLiteral("remote"), QStringLiteral("add"), parts.at(0),
                                parts.at(1)});
    }
    if (!mainRemote.isEmpty())
        TestSandbox::run(path, {QStringLiteral("config"), QStringLiteral("branch.main.remote"),
                                mainRemote});
    return path;
}

bool refill(PushModel* model, const QString& path, const QByteArray& branch)
{
    QSignalSpy finished(model, &PushModel::remotesListFinished);
    model->updateRemotesList(path.toUtf8(), branch);
    return finished.count() > 0 || finished.wait(timeout);
}

QStringList column(const PushModel& model, int role)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row, 0), role).toString();
    return out;
}

} // namespace

class tst_PushModel : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndDefaultRemote_data();
    void rowsAndDefaultRemote();
    void selectingSeveral();
    void refillForgetsSelectionsAndOtherRepositories();
    void secondReadWhileReadingIsIgnored();
    void credentialsNotShown();
    void gitMissing();
};

void tst_PushModel::rowsAndDefaultRemote_data()
{
    QTest::addColumn<QStringList>("remotes");
    QTest::addColumn<QString>("mainRemote");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("selected");

    QTest::newRow("no remotes") << QStringList() << QString() << QStringList() << QString();
    QTest::newRow("branch without upstream")
        << QStringList{QStringLiteral("origin=/srv/a.git"), QStringLiteral("backup=/srv/b.git")}
        << QString() << QStringList{QStringLiteral("origin"), QStringLiteral("backup")} << QString();
    QTest::newRow("branch follows the second remote")
        << QStringList{QStringLiteral("origin=/srv/a.git"), QStringLiteral("backup=/srv/b.git")}
        << QStringLiteral("backup") << QStringList{QStringLiteral("origin"), QStringLiteral("backup")}
        << QStringLiteral("backup");
    QTest::newRow("branch follows a remote that is not configured")
        << QStringList{QStringLiteral("origin=/srv/a.git")} << QStringLiteral("gone")
        << QStringList{QStringLiteral("origin")} << QString();
}

void tst_PushModel::rowsAndDefaultRemote()
{
    QFETCH(QStringList, remotes);
    QFETCH(QString, mainRemote);
    QFETCH(QStringList, names);
    QFETCH(QString, selected);

    QTemporaryDir dir;
    const QString path = makeRepository(dir, remotes, mainRemote);
    PushModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy atLeastOne(&model, &PushModel::atLeastOneRemoteChanged);

    QVERIFY(refill(&model, path, "main"));
    QCOMPARE(column(model, PushModel::PushModelRoleName), names);
    QCOMPARE(model.atLeastOneRemote(), !names.isEmpty());
    QCOMPARE(atLeastOne.count(), names.size());
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QVERIFY(!model.index(names.size(), 0).isValid());
    QVERIFY(!model.data(model.index(0, 0), Qt::DisplayRole).isValid());

    QList<PushModel::Remote> chosen;
    model.getSelectedRemotes(&chosen);
    QCOMPARE(chosen.size(), selected.isEmpty() ? 0 : 1);
    if (!selected.isEmpty()) {
        QCOMPARE(chosen.first().name, selected.toUtf8());
        const int row = model.remoteIndexForName(selected.toUtf8());
        QVERIFY(model.data(model.index(row, 0), PushModel::PushModelRoleSelected).toBool());
    }
    for (const QString& name : names)
        QVERIFY(model.hasRemote(name.toUtf8()));
    QVERIFY(!model.hasRemote(QByteArray("orig")));
    QCOMPARE(model.remoteIndexForName("nothing"), -1);
    QVERIFY(!model.multipleRemotesSelected());
}

void tst_PushModel::selectingSeveral()
{
    QTemporaryDir dir;
    const QString path = makeRepository(
        dir, {QStringLiteral("origin=/srv/a.git"), QStringLiteral("backup=/srv/b.git")},
        QStringLiteral("origin"));
    PushModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(refill(&model, path, "main"));

    QSignalSpy multiple(&model, &PushModel::multipleRemotesSelectedChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setProperty(1, QStringLiteral("selected"), true);
    QVERIFY(model.multipleRemotesSelected());
    QCOMPARE(multiple.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.first().at(2).value<QVector<int>>(),
             QVector<int>{PushModel::PushModelRoleSelected});

    // Selecting it again changes nothing about "several".
    model.setProperty(1, QStringLiteral("selected"), true);
    QCOMPARE(multiple.count(), 1);

    QList<PushModel::Remote> chosen;
    model.getSelectedRemotes(&chosen);
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(chosen.at(0).name, QByteArray("origin"));
    QCOMPARE(chosen.at(1).url, QByteArray("/srv/b.git"));

    model.setProperty(0, QStringLiteral("selected"), false);
    QVERIFY(!model.multipleRemotesSelected());
    QCOMPARE(multiple.count(), 2);

    // Unknown roles and rows are refused without a change.
    changed.clear();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("unimplemented role 'name'")));
    model.setProperty(0, QStringLiteral("name"), QStringLiteral("x"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("index 5")));
    model.setProperty(5, QStringLiteral("selected"), true);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("index -1")));
    model.setProperty(-1, QStringLiteral("selected"), true);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(column(model, PushModel::PushModelRoleName),
             (QStringList{QStringLiteral("origin"), QStringLiteral("backup")}));
}

void tst_PushModel::refillForgetsSelectionsAndOtherRepositories()
{
    QTemporaryDir dir;
    // The first repository has an upstream whose remote is missing; the second has that remote
    // but its branch follows nothing. The second fill must not pre-select from the first.
    const QString first = makeRepository(dir, {}, QStringLiteral("origin"));
    QTemporaryDir otherDir;
    const QString second = makeRepository(otherDir, {QStringLiteral("origin=/srv/a.git"),
                                                     QStringLiteral("backup=/srv/b.git")});
    PushModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(refill(&model, first, "main"));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(refill(&model, second, "main"));
    QList<PushModel::Remote> chosen;
    model.getSelectedRemotes(&chosen);
    QVERIFY(chosen.isEmpty());

    model.setProperty(0, QStringLiteral("selected"), true);
    model.setProperty(1, QStringLiteral("selected"), true);
    QVERIFY(model.multipleRemotesSelected());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QVERIFY(refill(&model, second, "main"));
    QCOMPARE(reset.count(), 1);
    chosen.clear();
    model.getSelectedRemotes(&chosen);
    QVERIFY(chosen.isEmpty());
    QVERIFY(!model.multipleRemotesSelected());
    QCOMPARE(model.rowCount(), 2);
}

void tst_PushModel::secondReadWhileReadingIsIgnored()
{
    QTemporaryDir dir;
    const QString path = makeRepository(
        dir, {QStringLiteral("origin=/srv/a.git"), QStringLiteral("backup=/srv/b.git")},
        QStringLiteral("origin"));
    runGit(path, QStringLiteral("config branch.other.remote backup"));
    PushModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy finished(&model, &PushModel::remotesListFinished);
    model.updateRemotesList(path.toUtf8(), "main");
    QVERIFY(model.reading());
    model.updateRemotesList(path.toUtf8(), "other");
    QVERIFY(finished.wait(timeout));
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QList<PushModel::Remote> chosen;
    model.getSelectedRemotes(&chosen);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().name, QByteArray("origin")); // the first read's branch
    QVERIFY(!model.reading());
}

void tst_PushModel::credentialsNotShown()
{
    QTemporaryDir dir;
    const QString path = makeRepository(
        dir, {QStringLiteral("origin=https://jane:s3cret@example.com/x.git")});
    // A second address of the same remote does not make a second row.
    runGit(path, QStringLiteral("config --add remote.origin.url https://example.org/y.git"));
    PushModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(refill(&model, path, "main"));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(column(model, PushModel::PushModelRoleURL),
             QStringList{QStringLiteral("https://example.com/x.git")});
    model.setProperty(0, QStringLiteral("selected"), true);
    QList<PushModel::Remote> chosen;
    model.getSelectedRemotes(&chosen);
    QCOMPARE(chosen.first().url, QByteArray("https://jane:s3cret@example.com/x.git"));
}

void tst_PushModel::gitMissing()
{
    // No repository at the path: git fails, the list stays empty and the read still ends.
    QTemporaryDir dir;
    PushModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(refill(&model, dir.path() + QStringLiteral("/missing"), "main"));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.atLeastOneRemote());
    QVERIFY(!model.reading());
}

QTEST_GUILESS_MAIN(tst_PushModel)
#include "tst_pushmodel.moc"
