#include "cursor.h"
#include "screen.h"

#include <QtTest>

// Recordings of real programs (made with record-terminal.py) are fed to our screen and to tmux
// at the same size; the visible text and the cursor must agree. tmux runs on a private socket
// in a temporary folder, so no other tmux session is touched.
class TestTmuxOracle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameAsTmux_data();
    void sameAsTmux();

private:
    QByteArray tmux(const QStringList& arguments, int timeout = 10000);

    QTemporaryDir myDir;
    QString mySocket;
    int mySessions = 0;
};

namespace {

// capture-pane -e marks the line-drawing cells of the DEC graphics set with SO ... SI around
// their ASCII letters and adds SGR sequences for colours; this turns such a line into the text
// as we show it.
QString fromTmuxCapture(const QString& line)
{
    static const QString letters = QStringLiteral("`abcdefghijklmnopqrstuvwxyz{|}~_");
    static const QString graphics = QString::fromUtf8("◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£· ");
    static const QRegularExpression sgr(QStringLiteral("\x1b\\[[0-9;:]*m"));
    QString plain = line;
    plain.remove(sgr);
    QString result;
    bool graphicsSet = false;
    for (const QChar c : plain) {
        if (c == QChar(0x0e)) {
            graphicsSet = true;
        } else if (c == QChar(0x0f)) {
            graphicsSet = false;
        } else if (graphicsSet && letters.contains(c)) {
            result += graphics.at(letters.indexOf(c));
        } else {
            result += c;
        }
    }
    int end = result.size();
    while (end > 0 && result.at(end - 1) == QLatin1Char(' '))
        --end;
    return result.left(end);
}

} // namespace

QByteArray TestTmuxOracle::tmux(const QStringList& arguments, int timeout)
{
    QProcess process;
    process.start(QStringLiteral("tmux"),
                  QStringList{QStringLiteral("-S"), mySocket, QStringLiteral("-f"),
                              QStringLiteral("/dev/null")}
                      + arguments);
    if (!process.waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished();
        qWarning() << "tmux" << arguments << "did not finish";
        return QByteArray();
    }
    if (process.exitCode() != 0)
        qWarning() << "tmux" << arguments << process.readAllStandardError();
    return process.readAllStandardOutput();
}

void TestTmuxOracle::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        QFAIL("tmux is not installed (scripts/setup installs it)");
    QVERIFY(myDir.isValid());
    mySocket = myDir.filePath(QStringLiteral("tmux.sock"));
}

void TestTmuxOracle::cleanupTestCase()
{
    // The server ends with its last session; this is for a test that stopped half-way.
    if (QFile::exists(mySocket))
        QProcess::execute(QStringLiteral("tmux"), {QStringLiteral("-S"), mySocket,
                                                   QStringLiteral("kill-server")});
}

void TestTmuxOracle::sameAsTmux_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    const QDir data(QStringLiteral(LARKSPUR_SOURCE_DIR "/tests/vt/data"));
    const QRegularExpression name(QStringLiteral("^(.*)\\.(\\d+)x(\\d+)\\.raw$"));
    const QStringList files = data.entryList({QStringLiteral("*.raw")}, QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    for (const QString& file : files) {
        const QRegularExpressionMatch match = name.match(file);
        QVERIFY2(match.hasMatch(), qPrintable(file));
        QTest::newRow(qPrintable(match.captured(1)))
            << data.filePath(file) << match.captured(2).toInt() << match.captured(3).toInt();
    }
}

void TestTmuxOracle::sameAsTmux()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(int, height);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray recording = file.readAll();
    QVERIFY(recording.size() < 200 * 1024);

    Screen screen;
    screen.setWidth(width);
    screen.setHeight(height);
    // Fed in pieces the size the pseudo-terminal hands over.
    for (int i = 0; i < recording.size(); i += 1024)
        screen.readData(recording.mid(i, 1024));
    const QStringList ours = screen.screenText();

    // The pane prints the recording untranslated (-opost) and signals when cat is done.
    const QString session = QStringLiteral("oracle%1").arg(++mySessions);
    const QString command =
        QStringLiteral("stty raw -echo -opost; cat '%1'; tmux -S '%2' wait-for -S %3; sleep 600")
            .arg(path, mySocket, session);
    tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), session,
          QStringLiteral("-x"), QString::number(width), QStringLiteral("-y"),
          QString::number(height), command});
    tmux({QStringLiteral("wait-for"), session}, 20000);
    // tmux may still be reading the last bytes: wait until three looks in a row agree.
    QByteArray capture;
    QByteArray cursorText;
    for (int attempt = 0, same = 0; attempt < 100 && same < 2; ++attempt) {
        QTest::qWait(100);
        const QByteArray next = tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"),
                                      QStringLiteral("-e"), QStringLiteral("-t"), session});
        const QByteArray nextCursor =
            tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                  session, QStringLiteral("#{cursor_x} #{cursor_y}")});
        same = !next.isEmpty() && next == capture && nextCursor == cursorText ? same + 1 : 0;
        capture = next;
        cursorText = nextCursor;
    }
    const QList<QByteArray> cursor = cursorText.trimmed().split(' ');
    tmux({QStringLiteral("kill-session"), QStringLiteral("-t"), session});
    QCOMPARE(cursor.size(), 2);

    QStringList theirs;
    for (const QString& line : QString::fromUtf8(capture).split(QLatin1Char('\n')))
        theirs.append(fromTmuxCapture(line));
    if (!theirs.isEmpty() && theirs.last().isEmpty() && theirs.size() == height + 1)
        theirs.removeLast();
    QCOMPARE(theirs.size(), height);

    for (int line = 0; line < height; ++line) {
        if (ours.at(line) != theirs.at(line)) {
            qWarning().noquote() << "line" << line << "\n ours:" << ours.at(line)
                                 << "\ntmux:" << theirs.at(line);
        }
    }
    // tmux keeps the cursor one column further right than a VT100 (and xterm) when a program
    // moves back (BS, CUB) from the pending-wrap position after the last column. vttest's
    // autowrap screen is the test of exactly that and is correct on ours (every line has its
    // letter pair: "I...i", "J...j"); on tmux the pairs fall apart. The border screen moves
    // back from the last column in the same way.
    QEXPECT_FAIL("vttest-cursor-2", "tmux moves back from the pending-wrap column differently",
                 Abort);
    QEXPECT_FAIL("vttest-cursor-3", "tmux moves back from the pending-wrap column differently",
                 Abort);
    QEXPECT_FAIL("vttest-cursor-4", "tmux moves back from the pending-wrap column differently",
                 Abort);
    QCOMPARE(ours, theirs);
    QCOMPARE(screen.currentCursor()->x(), cursor.at(0).toInt());
    QCOMPARE(screen.currentCursor()->y(), cursor.at(1).toInt());
}

QTEST_GUILESS_MAIN(TestTmuxOracle)
#include "tst_tmuxoracle.moc"
