#include "larkspurprocess.h"
#include "testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString appId = QStringLiteral("org.tessaly.Larkspur");

struct Result
{
    int exitCode = -1;
    QString output; // standard output and standard error together
};

Result run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return Result{-1, program + QStringLiteral(" did not start")};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    Result result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

QStringList words(const char* list)
{
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The paragraphs of a Debian control-style file: "Field: value" lines, continuation lines
// indented, paragraphs apart by an empty line. A field's value keeps its continuation lines.
using Paragraph = QMap<QString, QString>;
QList<Paragraph> paragraphs(const QString& text)
{
    QList<Paragraph> result;
    Paragraph current;
    QString field;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            if (!current.isEmpty())
                result << current;
            current.clear();
        } else if (line.startsWith(QLatin1Char(' '))) {
            current[field] += QLatin1Char('\n') + line.trimmed();
        } else {
            field = line.section(QLatin1Char(':'), 0, 0);
            current.insert(field, line.section(QLatin1Char(':'), 1).trimmed());
        }
    }
    if (!current.isEmpty())
        result << current;
    return result;
}

} // namespace

// `cmake --install` of this build tree into a scratch prefix: the files a desktop expects,
// valid by the desktop's own tools, and a program that runs from there.
class tst_Install : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layout();
    void icons();
    void desktopEntry();
    void appStreamMetadata();
    void appStreamMetadataWithScreenshots();
    void manualPage();
    void copyright_data();
    void copyright();
    void installedProgramRuns();
    void fontsFromTheSystem();

private:
    QTemporaryDir prefix;
};

void tst_Install::initTestCase()
{
    QVERIFY(prefix.isValid());
    const Result install = run(QStringLiteral(CMAKE_COMMAND),
                               {"--install", LARKSPUR_BINARY_DIR, "--prefix", prefix.path()});
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void tst_Install::layout()
{
    // Nothing but the program in bin/: the prompt programs are helpers, not commands.
    QStringList expected{"bin/larkspur",
                         "share/applications/" + appId + ".desktop",
                         "share/icons/hicolor/scalable/apps/" + appId + ".svg",
                         "share/metainfo/" + appId + ".metainfo.xml",
                         "share/man/man1/larkspur.1.gz",
                         "share/doc/larkspur/copyright",
                         "share/doc/larkspur/changelog.gz"};
    for (const QString& hook : words(LARKSPUR_HOOK_PROGRAMS))
        expected << "libexec/larkspur/" + hook;
    for (const QString& size : words(LARKSPUR_ICON_SIZES))
        expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size, appId);

    QStringList installed;
    QDirIterator files(prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        installed << QDir(prefix.path()).relativeFilePath(files.next());
    installed.sort();
    expected.sort();
    QCOMPARE(installed, expected);

    for (const QString& file : installed)
        if (file.startsWith("bin/") || file.startsWith("libexec/"))
            QVERIFY2(QFileInfo(prefix.path() + "/" + file).isExecutable(), qPrintable(file));
}

void tst_Install::icons()
{
    for (const QString& size : words(LARKSPUR_ICON_SIZES)) {
        const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png")
                              .arg(prefix.path(), size, appId));
        QVERIFY2(!icon.isNull(), qPrintable(size));
        QCOMPARE(icon.size(), QSize(size.toInt(), size.toInt()));
        QVERIFY(icon.hasAlphaChannel());
        // Drawn, not blank: the corners are transparent and the middle is not.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QVERIFY(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)) > 200);
    }
    const QByteArray svg =
        TestSandbox::readFile(prefix.path() + "/share/icons/hicolor/scalable/apps/" + appId + ".svg");
    QVERIFY(svg.contains("<svg"));
    QVERIFY(!svg.contains("<image")); // drawn here, not wrapped around a picture from elsewhere
}

void tst_Install::desktopEntry()
{
    const QString file = prefix.path() + "/share/applications/" + appId + ".desktop";
    const Result validate = run("desktop-file-validate", {file});
    QVERIFY2(validate.exitCode == 0 && validate.output.trimmed().isEmpty(), qPrintable(validate.output));

    QSettings entry(file, QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    QCOMPARE(entry.value("Name").toString(), QStringLiteral("Larkspur"));
    QCOMPARE(entry.value("GenericName").toString(), QStringLiteral("Git client"));
    QCOMPARE(entry.value("Exec").toString(), QStringLiteral("larkspur %F"));
    QCOMPARE(entry.value("Icon").toString(), appId);
    const QString categories = QString::fromUtf8(TestSandbox::readFile(file));
    QVERIFY(categories.contains("\nCategories=Development;RevisionControl;\n"));
}

void tst_Install::appStreamMetadata()
{
    const QString file = prefix.path() + "/share/metainfo/" + appId + ".metainfo.xml";
    const Result validate = run("appstreamcli", {"validate", "--no-net", "--explain", file});
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));
    const QString text = QString::fromUtf8(TestSandbox::readFile(file));
    QVERIFY(text.contains("<id>" + appId + "</id>"));
    QVERIFY(text.contains("<launchable type=\"desktop-id\">" + appId + ".desktop</launchable>"));
    QVERIFY(text.contains("<release version=\"" LARKSPUR_PACKAGE_VERSION "\""));
    QVERIFY(text.contains("<project_license>GPL-3.0-or-later</project_license>"));
    QVERIFY(text.contains("<description>"));
}

// Software centres load screenshots from the web: given where docs/screenshots is published,
// the metadata names each picture there.
void tst_Install::appStreamMetadataWithScreenshots()
{
    const QString screenshots = QStringLiteral(LARKSPUR_SOURCE_DIR "/docs/screenshots");
    if (!QFileInfo::exists(screenshots))
        QSKIP("docs/screenshots is not in this tree");
    QTemporaryDir scratch;
    const QString file = scratch.path() + "/" + appId + ".metainfo.xml";
    const Result generate = run(
        QStringLiteral(CMAKE_COMMAND),
        {"-DTEMPLATE=" LARKSPUR_SOURCE_DIR "/dist/org.tessaly.Larkspur.metainfo.xml.in",
         "-DOUTPUT=" + file, "-DVERSION=1.2.3", "-DDATE=2026-01-02",
         "-DSCREENSHOT_BASE_URL=https://example.org/larkspur/shots/", "-P",
         LARKSPUR_SOURCE_DIR "/cmake/LarkspurMetainfo.cmake"});
    QVERIFY2(generate.exitCode == 0, qPrintable(generate.output));
    const Result validate = run("appstreamcli", {"validate", "--no-net", "--explain", file});
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));

    const QString text = QString::fromUtf8(TestSandbox::readFile(file));
    const QRegularExpression image(QStringLiteral("<image>https://example.org/larkspur/shots/([^<]+)</image>"));
    int count = 0;
    for (auto it = image.globalMatch(text); it.hasNext(); ++count) {
        const QString name = it.next().captured(1);
        QVERIFY2(QFileInfo::exists(screenshots + "/" + name), qPrintable(name));
    }
    QVERIFY(count >= 3);
    QCOMPARE(text.count("<screenshot type=\"default\">"), 1);
}

void tst_Install::manualPage()
{
    const Result page = run("gzip", {"-dc", prefix.path() + "/share/man/man1/larkspur.1.gz"});
    QCOMPARE(page.exitCode, 0);
    // -ww: every warning of groff, which a mistake in the page's markup draws.
    const Result rendered = run("groff", {"-man", "-ww", "-Tutf8", "-P-c", "-P-b", "-P-u"}, page.output.toUtf8());
    QCOMPARE(rendered.exitCode, 0);
    QVERIFY2(!rendered.output.contains("warning"), qPrintable(rendered.output));
    for (const char* needed : {"larkspur [OPTION...] [PATH...]", "--help", "--version", "Larkspur.conf"})
        QVERIFY2(rendered.output.contains(QString::fromLatin1(needed)), needed);
}

void tst_Install::copyright_data()
{
    QTest::addColumn<bool>("fontsCompiledIn");
    QTest::addColumn<QStringList>("licenses");
    QTest::newRow("fonts compiled in") << true << QStringList{"Apache-2.0", "GPL-3+", "OFL-1.1"};
    QTest::newRow("fonts from the system") << false << QStringList{"GPL-3+"};
}

// The machine-readable copyright file: the project under the GPL, and the fonts' own notices
// and licenses only where the binary carries them.
void tst_Install::copyright()
{
    QFETCH(bool, fontsCompiledIn);
    QFETCH(QStringList, licenses);
    QTemporaryDir scratch;
    const QString file = scratch.path() + "/copyright";
    const Result generate = run(QStringLiteral(CMAKE_COMMAND),
                                {"-DSOURCE_DIR=" LARKSPUR_SOURCE_DIR, "-DOUTPUT=" + file,
                                 QStringLiteral("-DFONTS_COMPILED_IN=%1").arg(fontsCompiledIn ? "ON" : "OFF"),
                                 "-P", LARKSPUR_SOURCE_DIR "/cmake/LarkspurCopyright.cmake"});
    QVERIFY2(generate.exitCode == 0, qPrintable(generate.output));
    const QByteArray text = TestSandbox::readFile(file);
    if (fontsCompiledIn == bool(LARKSPUR_FONTS_COMPILED_IN))
        QCOMPARE(TestSandbox::readFile(prefix.path() + "/share/doc/larkspur/copyright"), text);

    const QList<Paragraph> all = paragraphs(QString::fromUtf8(text));
    QVERIFY(all.size() >= 3);
    const Paragraph header = all.first();
    QCOMPARE(header.value("Format"),
             QStringLiteral("https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    QCOMPARE(header.value("Upstream-Name"), QStringLiteral("Larkspur"));
    QCOMPARE(all.at(1).value("Files"), QStringLiteral("*"));
    QCOMPARE(all.at(1).value("License"), QStringLiteral("GPL-3+"));

    // Every license a group of files names has its text, in the group or in a paragraph of
    // its own; the GPL's full text is the one Debian ships.
    QSet<QString> named;
    QSet<QString> explained;
    for (const Paragraph& paragraph : all.mid(1)) {
        const QString license = paragraph.value("License");
        const QString name = license.section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(!name.isEmpty(), qPrintable(paragraph.keys().join(' ')));
        if (paragraph.contains("Files")) {
            QVERIFY2(!paragraph.value("Copyright").isEmpty(), qPrintable(paragraph.value("Files")));
            named << name;
        }
        if (license.contains(QLatin1Char('\n')))
            explained << name;
    }
    QStringList sorted = named.values();
    sorted.sort();
    QCOMPARE(sorted, licenses);
    QCOMPARE(explained, named);
    // The project's LICENSE is that same text.
    QVERIFY(text.contains("\"/usr/share/common-licenses/GPL-3\""));
    QCOMPARE(TestSandbox::readFile(LARKSPUR_SOURCE_DIR "/LICENSE"),
             TestSandbox::readFile("/usr/share/common-licenses/GPL-3"));
}

void tst_Install::installedProgramRuns()
{
    const QString program = prefix.path() + "/bin/larkspur";
    const Result version = run(program, {"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.output, QStringLiteral("Larkspur " LARKSPUR_VERSION_TEXT "\n"));

    // git and ssh get the prompt programs of the installation, found from the program's folder.
    LarkspurProcess installed(program);
    QProcessEnvironment env = installed.environment();
    env.insert("QT_LOGGING_RULES", "tessaly.ask_hook.info=true");
    installed.setEnvironment(env);
    QVERIFY(installed.start());
    QVERIFY2(installed.waitForWindow(), qPrintable(installed.standardError()));
    QVERIFY2(installed.terminate(), qPrintable(installed.standardError()));
    const QString passHook = QFileInfo(prefix.path()).canonicalFilePath() + "/libexec/larkspur/Larkspur--ask-pass-hook";
    QVERIFY2(installed.standardError().contains("export GIT_ASKPASS=" + passHook + "\n"),
             qPrintable(installed.standardError()));
}

// A distribution's build leaves the fonts out of the binary and loads its font packages' files.
void tst_Install::fontsFromTheSystem()
{
    LarkspurProcess withoutFonts(QStringLiteral(LARKSPUR_SYSTEMFONTS_EXECUTABLE));
    QVERIFY(withoutFonts.start());
    QVERIFY2(withoutFonts.waitForWindow(), qPrintable(withoutFonts.standardError()));
    QVERIFY2(withoutFonts.terminate(), qPrintable(withoutFonts.standardError()));
    const QString log = withoutFonts.standardError();
    QVERIFY2(log.contains("Font FontAwesome from " LARKSPUR_FONT_AWESOME_FILE), qPrintable(log));
    QVERIFY2(log.contains("Font Roboto from " LARKSPUR_FONT_ROBOTO_FILE), qPrintable(log));
    QVERIFY2(!log.contains("cannot be loaded"), qPrintable(log));

    if (!LARKSPUR_FONTS_COMPILED_IN)
        return;
    LarkspurProcess withFonts;
    QVERIFY(withFonts.start());
    QVERIFY2(withFonts.waitForWindow(), qPrintable(withFonts.standardError()));
    QVERIFY2(withFonts.terminate(), qPrintable(withFonts.standardError()));
    QVERIFY2(withFonts.standardError().contains("Font Roboto from :/fonts/"),
             qPrintable(withFonts.standardError()));
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"
