/*
 * Builds the Debian package once with scripts/package into a temporary folder, unpacks it, and
 * checks it with the machine's Debian tools. initTestCase must run first, because it sets
 * `package` and `root`, and every other test reads them. The helpers work together for the
 * dependency tests. run() calls an external command. owner() asks dpkg-query which package holds a
 * file. qmldirOf() finds where a QML import is installed. Together they map each imported module,
 * linked library and font to a package name, which is then looked up in the set that depends()
 * parses from the Depends field.
 */
#include "larkspurprocess.h"
#include "testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What an external command left behind. exitCode stays -1 when the command did not start, was
// killed after its timeout, or crashed.
struct Result
{
    int exitCode = -1;
    QString output;
    QString errors;
};

// Starts the program without a shell and waits up to 30 s for the start and 5 minutes for the end,
// killing it after that. Output is read only after the process has ended. On a failed start,
// output is empty and errors holds "<program> did not start".
Result run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return Result{-1, QString(), program + QStringLiteral(" did not start")};
    // Closing its input keeps a command that reads stdin from blocking until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
    }
    Result result;
    // After a crash the exit code means nothing, so -1 stands in for it, and every comparison with
    // 0 fails.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QStringList words(const char* list)
{
    // Splits a space-separated build definition, so "a b  c" gives a, b and c; doubled spaces add
    // no empty entries, and an empty definition gives an empty list.
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The Debian package that owns `path`, without its architecture. dpkg knows a file by the
// path its package gave, which may lie on either side of a symbolic link (/lib, /usr/lib).
QString owner(const QString& path)
{
    // Tries the path as given first, then its resolved form. A file that belongs to no package
    // yields an empty name, which no Depends set contains.
    for (const QString& candidate : {path, QFileInfo(path).canonicalFilePath()}) {
        const Result search = run("dpkg-query", {"--search", candidate});
        if (search.exitCode == 0)
            return search.output.section(QLatin1Char(':'), 0, 0).section(QLatin1Char(','), 0, 0).trimmed();
    }
    return QString();
}

// Where the engine finds the module of `import Name.Space major.minor`: Qt looks for a
// folder with the major version on the last, then on earlier parts of the name, then none.
QString qmldirOf(const QString& module, int major)
{
    // Qt's folder of installed QML modules; every candidate below is relative to it.
    const QString root = QLibraryInfo::location(QLibraryInfo::Qml2ImportsPath) + QLatin1Char('/');
    const QStringList parts = module.split(QLatin1Char('.'));
    // For QtQuick.Controls 2 it tries QtQuick/Controls.2, then QtQuick.2/Controls, then plain
    // QtQuick/Controls, and returns the first qmldir that exists, or an empty string if none does.
    for (int i = parts.size() - 1; i >= 0; --i) {
        QStringList versioned = parts;
        versioned[i] += QStringLiteral(".%1").arg(major);
        const QString candidate = root + versioned.join(QLatin1Char('/')) + QStringLiteral("/qmldir");
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    const QString plain = root + parts.join(QLatin1Char('/')) + QStringLiteral("/qmldir");
    return QFileInfo::exists(plain) ? plain : QString();
}

} // namespace

// The Debian package made by scripts/package from this build tree: its fields and
// dependencies, its files, and the program run from its contents.
class tst_Package : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fields();
    void dependsOnWhatTheDocumentsImport();
    void dependsOnTheLibrariesItLinks();
    void dependsOnWhatItRuns();
    void dependenciesAreInstallable();
    void contents();
    void changelog();
    void lintian();
    void programRunsFromThePackage();

private:
    // One control field read with dpkg-deb. A missing field or a failed call gives an empty
    // string.
    QString field(const QString& name);
    QSet<QString> depends();

    // Holds the built .deb, the unpacked tree and the changelog copy; all of it is removed with
    // the test object.
    QTemporaryDir scratch;
    QString package;
    QString root; // the package's files, unpacked
};

void tst_Package::initTestCase()
{
    QVERIFY(scratch.isValid());
    QElapsedTimer timer;
    timer.start();
    // The script must print the path of the .deb it wrote; that path is compared below with the
    // single file matching larkspur_*.deb.
    const Result made = run(LARKSPUR_SOURCE_DIR "/scripts/package",
                            {"--build-dir", LARKSPUR_BINARY_DIR, "--output", scratch.path()});
    QVERIFY2(made.exitCode == 0, qPrintable(made.output + made.errors));
    qInfo("scripts/package took %lld ms", timer.elapsed());
    const QStringList debs = QDir(scratch.path()).entryList({"larkspur_*.deb"});
    QCOMPARE(debs.size(), 1);
    package = scratch.path() + "/" + debs.first();
    QCOMPARE(made.output.trimmed(), package);
    const QString arch = run("dpkg", {"--print-architecture"}).output.trimmed();
    // Debian's file name form: name, version and the machine's architecture, joined by
    // underscores.
    QCOMPARE(debs.first(), QStringLiteral("larkspur_%1_%2.deb").arg(LARKSPUR_PACKAGE_VERSION, arch));

    root = scratch.path() + "/root";
    // Extracts the files without installing anything; the tests of binaries, the changelog and the
    // running program read from this tree.
    const Result unpacked = run("dpkg-deb", {"--extract", package, root});
    QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.errors));
}

QString tst_Package::field(const QString& name)
{
    return run("dpkg-deb", {"--field", package, name}).output.trimmed();
}

// Package names from Depends, with every alternative counted, and version constraints and
// architecture qualifiers removed. "libc6 (>= 2.34), foo:any | bar" gives libc6, foo and bar.
QSet<QString> tst_Package::depends()
{
    QSet<QString> names;
    for (const QString& entry : field("Depends").split(QLatin1Char(','), Qt::SkipEmptyParts))
        for (const QString& alternative : entry.split(QLatin1Char('|')))
            names << alternative.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
    return names;
}

void tst_Package::fields()
{
    // --info fails if the control archive cannot be read, so this is checked before the single
    // fields.
    const Result info = run("dpkg-deb", {"--info", package});
    QVERIFY2(info.exitCode == 0, qPrintable(info.errors));
    QCOMPARE(field("Package"), QStringLiteral("larkspur"));
    QCOMPARE(field("Version"), QStringLiteral(LARKSPUR_PACKAGE_VERSION));
    QCOMPARE(field("Architecture"), run("dpkg", {"--print-architecture"}).output.trimmed());
    QCOMPARE(field("Section"), QStringLiteral("vcs"));
    // The Maintainer field must include an e-mail address in angle brackets.
    QVERIFY(field("Maintainer").contains(QRegularExpression("<[^@>]+@[^>]+>")));
    const QString description = field("Description");
    // The first line of Description is the synopsis; the lines after it are the extended
    // description.
    QVERIFY2(description.startsWith("Git client that guides you through your branching workflow\n"),
             qPrintable(description));
    QVERIFY(description.contains("submodules"));
    // apt and the package managers show the extended description as it stands.
    const QStringList lines = description.split(QLatin1Char('\n'));
    // At least three lines, so the extended description is more than a single line.
    QVERIFY(lines.size() > 2);
    for (const QString& line : lines)
        QVERIFY2(line.size() <= 80, qPrintable(line));
    // Recommended, not needed: the program works without them.
    QVERIFY(field("Recommends").contains("openssh-client"));
}

// Every module the interface documents import comes with a package the package depends on;
// the program's own modules are registered from C++.
void tst_Package::dependsOnWhatTheDocumentsImport()
{
    const QSet<QString> needed = depends();
    // Captures the name and major version of versioned imports, so "import QtQuick.Controls 2.15"
    // gives "QtQuick.Controls 2". Imports without a version number, and quoted imports, do not
    // match.
    const QRegularExpression import(QStringLiteral("^import\\s+([A-Za-z][\\w.]*)\\s+(\\d+)\\.\\d+"),
                                    QRegularExpression::MultilineOption);
    QSet<QString> modules;
    for (const QString& folder : {QStringLiteral(LARKSPUR_SOURCE_DIR "/qml"),
                                  QStringLiteral(LARKSPUR_SOURCE_DIR "/vt/qml")}) {
        QDirIterator documents(folder, {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
        while (documents.hasNext()) {
            const QString text = QString::fromUtf8(TestSandbox::readFile(documents.next()));
            for (auto it = import.globalMatch(text); it.hasNext();) {
                const auto match = it.next();
                modules << match.captured(1) + " " + match.captured(2);
            }
        }
    }
    QVERIFY(modules.contains("QtQuick 2"));
    for (const QString& module : qAsConst(modules)) {
        const QString name = module.section(' ', 0, 0);
        // Skipped by name; no qmldir is looked for.
        if (name == "tessaly" || name == "Vt")
            continue;
        // The major version picks the versioned folder that the engine would use.
        const QString qmldir = qmldirOf(name, module.section(' ', 1).toInt());
        QVERIFY2(!qmldir.isEmpty(), qPrintable("no module installed for " + module));
        const QString package = owner(qmldir);
        QVERIFY2(needed.contains(package),
                 qPrintable(QStringLiteral("%1 (%2) is not among the dependencies").arg(package, module)));
    }
}

// Every library the binaries link directly is found by dpkg-shlibdeps; libgit2 among them.
void tst_Package::dependsOnTheLibrariesItLinks()
{
    const QSet<QString> needed = depends();
    // Paths relative to usr in the unpacked tree: the main binary plus every hook program listed
    // in the build definition.
    QStringList programs{"bin/larkspur"};
    for (const QString& hook : words(LARKSPUR_HOOK_PROGRAMS))
        programs << "libexec/larkspur/" + hook;
    // Matches readelf lines such as "(NEEDED) Shared library: [libc.so.6]" and captures the
    // soname.
    const QRegularExpression neededEntry(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    for (const QString& program : qAsConst(programs)) {
        const QString file = root + "/usr/" + program;
        const Result dynamic = run("readelf", {"--dynamic", file});
        QVERIFY2(dynamic.exitCode == 0, qPrintable(dynamic.errors));
        // ldd resolves each soname against the machine's libraries, so dpkg can name a package for
        // each one.
        const Result resolved = run("ldd", {file});
        QVERIFY2(resolved.exitCode == 0, qPrintable(resolved.output + resolved.errors));
        int count = 0;
        for (auto it = neededEntry.globalMatch(dynamic.output); it.hasNext(); ++count) {
            const QString name = it.next().captured(1);
            // The dynamic loader is listed by its path alone: "/lib64/ld-linux-x86-64.so.2 (0x...)".
            const QRegularExpression where(
                QStringLiteral("^\\s*(?:%1 => (/\\S+)|(/\\S*/%1) \\()").arg(QRegularExpression::escape(name)),
                QRegularExpression::MultilineOption);
            // The first alternative matches "name => /path"; the second matches a path ending in
            // /name followed by " (", as for the loader.
            const auto found = where.match(resolved.output);
            // The "=>" form wins when present; the result is empty only when neither form matched.
            const QString library = found.captured(1).isEmpty() ? found.captured(2) : found.captured(1);
            QVERIFY2(!library.isEmpty(), qPrintable(name + " is not found:\n" + resolved.output));
            const QString package = owner(library);
            QVERIFY2(needed.contains(package),
                     qPrintable(QStringLiteral("%1 (%2 of %3) is not among the dependencies")
                                    .arg(package, name, program)));
        }
        // Without this, a binary with no NEEDED entries would pass without checking anything.
        QVERIFY(count > 0);
    }
    bool libgit2 = false;
    // libgit2's package name carries a version suffix, so only the prefix is compared.
    for (const QString& package : needed)
        libgit2 = libgit2 || package.startsWith("libgit2-");
    QVERIFY2(libgit2, qPrintable(field("Depends")));
}

void tst_Package::dependsOnWhatItRuns()
{
    const QSet<QString> needed = depends();
    // git itself, the interface's fonts and the terminal's monospace font.
    for (const char* package : {"git", "fonts-font-awesome", "fonts-roboto-unhinted", "fonts-dejavu-core"})
        QVERIFY2(needed.contains(QString::fromLatin1(package)), package);
    // The fonts of a package's build are the files the program loads.
    QCOMPARE(owner(LARKSPUR_FONT_AWESOME_FILE), QStringLiteral("fonts-font-awesome"));
    QCOMPARE(owner(LARKSPUR_FONT_ROBOTO_FILE), QStringLiteral("fonts-roboto-unhinted"));
    // fc-match resolves the family to the file fontconfig would hand the program, and -f "%{file}"
    // prints only that path.
    const Result monospace = run("fc-match", {"-f", "%{file}", "DejaVu Sans Mono"});
    QCOMPARE(monospace.exitCode, 0);
    QCOMPARE(owner(monospace.output), QStringLiteral("fonts-dejavu-core"));
}

// apt resolves the package's dependencies against Debian's (here: the machine's) packages
// without installing anything.
void tst_Package::dependenciesAreInstallable()
{
    // --simulate only prints what apt would do. --no-install-recommends leaves openssh-client and
    // any other recommendation out of the resolution. Giving a file path makes apt take this .deb.
    const Result simulated = run("apt-get", {"install", "--simulate", "--no-install-recommends", package});
    QVERIFY2(simulated.exitCode == 0, qPrintable(simulated.output + simulated.errors));
    // An "Inst larkspur" line shows that apt planned the install itself, not just its
    // dependencies.
    QVERIFY2(simulated.output.contains(QRegularExpression("^Inst larkspur ", QRegularExpression::MultilineOption)),
             qPrintable(simulated.output));
}

void tst_Package::contents()
{
    const Result listing = run("dpkg-deb", {"--contents", package});
    QVERIFY2(listing.exitCode == 0, qPrintable(listing.errors));
    QStringList files;
    // Each line reads like tar -tv: mode, owner/group, size, date, time, path. Column 5 is the
    // path, e.g. "./usr/bin/larkspur".
    for (const QString& line : listing.output.split('\n', Qt::SkipEmptyParts)) {
        const QStringList columns = line.split(' ', Qt::SkipEmptyParts);
        QVERIFY2(columns.size() >= 6, qPrintable(line));
        // Every entry, directories included, must belong to root.
        QCOMPARE(columns.at(1), QStringLiteral("root/root"));
        // Only regular files (mode starting with '-') enter the list; directories are not
        // compared.
        if (columns.at(0).startsWith('-'))
            files << columns.at(5);
        // Files under usr/bin and usr/libexec must be 755, and every other file 644.
        if (columns.at(0).startsWith('-'))
            QCOMPARE(columns.at(0), columns.at(5).startsWith("./usr/bin/") || columns.at(5).startsWith("./usr/libexec/")
                                        ? QStringLiteral("-rwxr-xr-x")
                                        : QStringLiteral("-rw-r--r--"));
    }
    // Nothing but the program in the user's PATH: the prompt programs are the program's helpers.
    const QString appId = QStringLiteral("org.tessaly.Larkspur");
    QStringList expected{"./usr/bin/larkspur",
                         "./usr/share/applications/" + appId + ".desktop",
                         "./usr/share/icons/hicolor/scalable/apps/" + appId + ".svg",
                         "./usr/share/metainfo/" + appId + ".metainfo.xml",
                         "./usr/share/man/man1/larkspur.1.gz",
                         "./usr/share/doc/larkspur/copyright",
                         "./usr/share/doc/larkspur/changelog.gz"};
    for (const QString& hook : words(LARKSPUR_HOOK_PROGRAMS))
        expected << "./usr/libexec/larkspur/" + hook;
    for (const QString& size : words(LARKSPUR_ICON_SIZES))
        expected << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size, appId);
    // Both lists are sorted, so the order of the archive does not matter; a missing or extra file
    // fails the comparison.
    files.sort();
    expected.sort();
    QCOMPARE(files, expected);

    // The binaries are stripped: the package carries no debugging information.
    const Result sections = run("readelf", {"--section-headers", root + "/usr/bin/larkspur"});
    QCOMPARE(sections.exitCode, 0);
    // A .debug_info section would be present only if debugging information had been kept.
    QVERIFY(!sections.output.contains(".debug_info"));
}

// The changelog names the package and the version it was made from, by the package's maintainer.
void tst_Package::changelog()
{
    // -dc writes the uncompressed text to stdout without touching the file.
    const Result text = run("gzip", {"-dc", root + "/usr/share/doc/larkspur/changelog.gz"});
    QCOMPARE(text.exitCode, 0);
    const QString file = scratch.path() + "/changelog";
    // dpkg-parsechangelog reads a file, so the text is written into the scratch folder.
    TestSandbox::writeFile(file, text.output.toUtf8());
    const Result parsed = run("dpkg-parsechangelog", {"--file", file});
    QVERIFY2(parsed.exitCode == 0, qPrintable(parsed.errors));
    // The leading newline lets the first field also match the "\nName: value\n" pattern used
    // below.
    const QString fields = "\n" + parsed.output;
    const QList<QPair<QString, QString>> expected{{"Source", field("Package")},
                                                  {"Version", field("Version")},
                                                  {"Maintainer", field("Maintainer")}};
    for (const auto& pair : expected)
        QVERIFY2(fields.contains(QStringLiteral("\n%1: %2\n").arg(pair.first, pair.second)), qPrintable(fields));
    // Timestamp is in seconds since the epoch, so at least two digits with no leading zero are
    // required.
    QVERIFY2(fields.contains(QRegularExpression("^Timestamp: [1-9][0-9]+$", QRegularExpression::MultilineOption)),
             qPrintable(fields));
}

// Debian's own checker finds no error and no warning. Its informational and pedantic remarks
// (compiler hardening and the like) are shown, not failed on.
void tst_Package::lintian()
{
    // --fail-on makes the exit code non-zero for error and warning tags only; --pedantic adds more
    // remarks to the output.
    const Result checked = run("lintian", {"--pedantic", "--fail-on", "error,warning", package});
    const QString remarks = checked.output.trimmed();
    if (!remarks.isEmpty())
        qInfo("lintian:\n%s", qPrintable(remarks));
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output + checked.errors));
    // The exit code alone is not trusted: any output line tagged E: or W: fails the test too.
    QVERIFY2(!remarks.contains(QRegularExpression("^[EW]: ", QRegularExpression::MultilineOption)),
             qPrintable(remarks));
}

void tst_Package::programRunsFromThePackage()
{
    const QString program = root + "/usr/bin/larkspur";
    const Result help = run(program, {"--help"});
    QCOMPARE(help.exitCode, 0);
    // The help text must show the positional path argument.
    QVERIFY(help.output.contains("[PATH...]"));

    // Runs the unpacked binary, not the one in the build tree, so it depends only on the package's
    // files and the machine's packages.
    LarkspurProcess installed(program);
    QVERIFY(installed.start());
    QVERIFY2(installed.waitForWindow(), qPrintable(installed.standardError()));
    QVERIFY2(installed.terminate(), qPrintable(installed.standardError()));
    // A window appearing is not enough: stderr must not report anything that cannot be loaded.
    QVERIFY2(!installed.standardError().contains("cannot be loaded"), qPrintable(installed.standardError()));
}

QTEST_GUILESS_MAIN(tst_Package)
#include "tst_package.moc"
