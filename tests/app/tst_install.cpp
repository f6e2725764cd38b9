#include "larkspurprocess.h"
#include "testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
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
    QStringList expected{"bin/larkspur",
                         "share/applications/" + appId + ".desktop",
                         "share/icons/hicolor/scalable/apps/" + appId + ".svg",
                         "share/metainfo/" + appId + ".metainfo.xml",
                         "share/man/man1/larkspur.1.gz"};
    for (const QString& hook : words(LARKSPUR_HOOK_PROGRAMS))
        expected << "bin/" + hook;
    for (const QString& size : words(LARKSPUR_ICON_SIZES))
        expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size, appId);

    QStringList installed;
    QDirIterator files(prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        installed << QDir(prefix.path()).relativeFilePath(files.next());
    installed.sort();
    expected.sort();
    QCOMPARE(installed, expected);

    // The program finds its prompt programs beside itself.
    for (const QString& file : installed)
        if (file.startsWith("bin/"))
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

void tst_Install::installedProgramRuns()
{
    const QString program = prefix.path() + "/bin/larkspur";
    const Result version = run(program, {"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.output, QStringLiteral("Larkspur " LARKSPUR_VERSION_TEXT "\n"));

    LarkspurProcess installed(program);
    QVERIFY(installed.start());
    QVERIFY2(installed.waitForWindow(), qPrintable(installed.standardError()));
    QVERIFY2(installed.terminate(), qPrintable(installed.standardError()));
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
