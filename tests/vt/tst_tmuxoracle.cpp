#include "characterwidth.h"
#include "colorpalette.h"
#include "cursor.h"
#include "screen.h"
#include "screendata.h"

#include <QtTest>

// Recordings of real programs (made with record-terminal.py) are fed to our screen and to tmux
// at the same size; the visible text, the style of every cell tmux reports and the cursor must
// agree. tmux runs on a private socket in a temporary folder, so no other tmux session is
// touched, and one server serves the whole test: it is started once and kept alive by a
// session of its own, so no row can meet a server that is still shutting down.
class TestTmuxOracle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void captureReading();
    void sameAsTmux_data();
    void sameAsTmux();

private:
    QByteArray tmux(const QStringList& arguments, int timeout = 20000);

    QTemporaryDir myDir;
    QString mySocket;
    QString myWhileTestRuns;
    int mySessions = 0;
};

namespace {

// One cell as tmux reports it: its text (empty for the second half of a wide character) and
// the style its SGR sequences give.
struct TmuxCell
{
    QString text;
    TextStyle style;
};

struct TmuxScreen
{
    QStringList lines;
    QVector<QVector<TmuxCell>> cells;
};

void applySgr(const QString& parameters, TextStyle* style)
{
    // tmux writes whole parameters with ";" and sub-parameters with ":" (4:3, 38:2::r:g:b).
    QVector<QStringList> list;
    for (const QString& parameter : parameters.split(QLatin1Char(';')))
        list.append(parameter.split(QLatin1Char(':')));
    auto number = [&](int i, int sub = 0) {
        return i < list.size() && sub < list[i].size() ? list[i][sub].toInt() : 0;
    };
    for (int i = 0; i < list.size(); ++i) {
        const int value = number(i);
        switch (value) {
        case 0: *style = TextStyle(); break;
        case 1: style->style |= TextStyle::Bold; break;
        case 4:
            if (list[i].size() > 1 && number(i, 1) == 0)
                style->style &= ~(TextStyle::Underlined | TextStyle::DoubleUnderlined);
            else
                style->style |= TextStyle::Underlined;
            break;
        case 5: style->style |= TextStyle::Blinking; break;
        case 7: style->style |= TextStyle::Inverse; break;
        case 21: style->style |= TextStyle::DoubleUnderlined; break;
        case 22: style->style &= ~TextStyle::Bold; break;
        case 24: style->style &= ~(TextStyle::Underlined | TextStyle::DoubleUnderlined); break;
        case 25: style->style &= ~TextStyle::Blinking; break;
        case 27: style->style &= ~TextStyle::Inverse; break;
        case 39: style->foreground = TextStyle::DefaultForegroundIndex; break;
        case 49: style->background = TextStyle::DefaultBackgroundIndex; break;
        case 38:
        case 48:
        case 58: {
            QRgb color = 0;
            if (list[i].size() > 1) {
                const QStringList& sub = list[i];
                color = sub.value(1) == QLatin1String("5")
                    ? ColorPalette::xtermColor(sub.value(2).toInt())
                    : qRgb(sub.value(sub.size() - 3).toInt(), sub.value(sub.size() - 2).toInt(),
                           sub.value(sub.size() - 1).toInt());
            } else if (number(i + 1) == 5) {
                color = ColorPalette::xtermColor(number(i + 2));
                i += 2;
            } else {
                color = qRgb(number(i + 2), number(i + 3), number(i + 4));
                i += 4;
            }
            if (value == 38)
                style->foreground = TextStyle::directColor(color);
            else if (value == 48)
                style->background = TextStyle::directColor(color);
            break;
        }
        default:
            if (value >= 30 && value <= 37)
                style->foreground = quint32(value - 30);
            else if (value >= 40 && value <= 47)
                style->background = quint32(value - 40);
            else if (value >= 90 && value <= 97)
                style->foreground = TextStyle::directColor(ColorPalette::xtermColor(value - 82));
            else if (value >= 100 && value <= 107)
                style->background = TextStyle::directColor(ColorPalette::xtermColor(value - 92));
            // Dim, italic, strike-through and the like are not drawn here and not compared.
            break;
        }
    }
}

// Reads `capture-pane -p -e` output. tmux writes the capture as one stream: a style, or a run
// of line-drawing characters (SO, the letters of the DEC graphics set, SI), started on one line
// goes on over the line ends until it is changed, so the state carries from line to line.
TmuxScreen readTmuxCapture(const QByteArray& capture)
{
    static const QString letters = QStringLiteral("`abcdefghijklmnopqrstuvwxyz{|}~_");
    static const QString graphics = QString::fromUtf8("◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£· ");
    TmuxScreen screen;
    QVector<TmuxCell> row;
    TextStyle style;
    bool graphicsSet = false;
    const QVector<uint> text = QString::fromUtf8(capture).toUcs4();
    auto endRow = [&]() {
        QString line;
        for (const TmuxCell& cell : qAsConst(row))
            line += cell.text;
        int end = line.size();
        while (end > 0 && line.at(end - 1) == QLatin1Char(' '))
            --end;
        screen.lines.append(line.left(end));
        screen.cells.append(row);
        row.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        const uint c = text[i];
        if (c == '\n') {
            endRow();
        } else if (c == 0x0e || c == 0x0f) {
            graphicsSet = c == 0x0e;
        } else if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            int end = i + 2;
            while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7e))
                ++end;
            if (end < text.size() && text[end] == 'm') {
                QString parameters;
                for (int k = i + 2; k < end; ++k)
                    parameters += QChar(text[k]);
                applySgr(parameters, &style);
            }
            i = end;
        } else {
            QString character = QString::fromUcs4(&c, 1);
            if (graphicsSet && letters.contains(character))
                character = graphics.at(letters.indexOf(character));
            const int width = characterWidth(c);
            if (width == 0 && !row.isEmpty()) {
                for (int k = row.size() - 1; k >= 0; --k) {
                    if (!row[k].text.isEmpty()) {
                        row[k].text += character;
                        break;
                    }
                }
                continue;
            }
            row.append({character, style});
            if (width == 2)
                row.append({QString(), style});
        }
    }
    if (!row.isEmpty())
        endRow();
    return screen;
}

QString describe(const TextStyle& style)
{
    return QStringLiteral("flags %1 fg %2 bg %3")
        .arg(style.style, 0, 16)
        .arg(style.foreground, 0, 16)
        .arg(style.background, 0, 16);
}

// What both sides draw: the flags this terminal shows and the colours.
TextStyle comparable(const TextStyle& style)
{
    TextStyle result = style;
    result.style &= TextStyle::Bold | TextStyle::Underlined | TextStyle::Blinking
        | TextStyle::Inverse;
    if (style.style & TextStyle::DoubleUnderlined)
        result.style |= TextStyle::Underlined;
    if (style.style & TextStyle::FastBlinking)
        result.style |= TextStyle::Blinking;
    return result;
}

// Where tmux itself departs from xterm (and from us), the screen stays in the test as a known
// difference, with the reason.
const struct
{
    const char* tag;
    const char* reason;
} knownDifferences[] = {
    // tmux keeps the cursor one column further right than a VT100 (and xterm) when a program
    // moves back (BS, CUB) from the pending-wrap position after the last column. vttest's
    // autowrap screen is the test of exactly that and is correct on ours (every line has its
    // letter pair: "I...i", "J...j"); on tmux the pairs fall apart. The border screen moves
    // back from the last column in the same way.
    {"vttest-cursor-2.xterm-color.80x24", "tmux moves back from the pending-wrap column differently"},
    {"vttest-cursor-3.xterm-color.80x24", "tmux moves back from the pending-wrap column differently"},
    {"vttest-cursor-4.xterm-color.80x24", "tmux moves back from the pending-wrap column differently"},
};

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
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "tmux" << arguments << process.readAllStandardError();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

void TestTmuxOracle::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        QFAIL("tmux is not installed (scripts/setup installs it)");
    QVERIFY(myDir.isValid());
    // What the parser skips is logged at debug level; here it would only hide the results.
    QLoggingCategory::setFilterRules(QStringLiteral("vt.*.debug=false"));
    mySocket = myDir.filePath(QStringLiteral("tmux.sock"));
    // The server lives as long as this session, so every command below talks to this one
    // server. Its program, and that of every pane, ends soon after this test ends, however it
    // ends: then the server, left without sessions, ends too.
    myWhileTestRuns = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done")
                          .arg(QCoreApplication::applicationPid());
    tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
          QStringLiteral("keeper"), myWhileTestRuns});
    QCOMPARE(tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                   QStringLiteral("keeper"), QStringLiteral("#{session_name}")})
                 .trimmed(),
             QByteArray("keeper"));
}

void TestTmuxOracle::cleanupTestCase()
{
    if (!mySocket.isEmpty() && QFile::exists(mySocket))
        tmux({QStringLiteral("kill-server")});
}

void TestTmuxOracle::captureReading()
{
    // A line-drawing run over a line end, a style carried to the next line, a wide character
    // and a combining mark.
    const TmuxScreen screen = readTmuxCapture(
        "\x0elqq\nqk\x0f ok\n\x1b[4;31mab\ncd\x1b[0m e\xcc\x81\xe4\xb8\xad.\n");
    QCOMPARE(screen.lines, (QStringList{QString::fromUtf8("┌──"), QString::fromUtf8("─┐ ok"),
                                        QStringLiteral("ab"),
                                        QString::fromUtf8("cd e\xcc\x81中.")}));
    QCOMPARE(screen.cells.at(3).size(), 7);
    QCOMPARE(int(screen.cells.at(3).at(1).style.style), int(TextStyle::Underlined));
    QCOMPARE(screen.cells.at(3).at(1).style.foreground, 1u);
    QCOMPARE(int(screen.cells.at(3).at(3).style.style), 0);
    QCOMPARE(screen.cells.at(3).at(3).text, QString::fromUtf8("e\xcc\x81"));
    QCOMPARE(screen.cells.at(3).at(4).text, QString::fromUtf8("中"));
    QCOMPARE(screen.cells.at(3).at(5).text, QString());
}

void TestTmuxOracle::sameAsTmux_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    const QDir data(QStringLiteral(LARKSPUR_SOURCE_DIR "/tests/vt/data"));
    const QRegularExpression name(QStringLiteral("^(.*\\.(\\d+)x(\\d+))\\.raw$"));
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

    // The pane prints the recording untranslated (-opost), then sets its title to a marker.
    // tmux reads what the pane writes in order, so once the title shows the marker, every byte
    // of the recording has been read.
    const QString session = QStringLiteral("oracle%1").arg(++mySessions);
    const QString marker = QStringLiteral("done-") + session;
    const QString command = QStringLiteral("stty raw -echo -opost; cat '%1'; "
                                           "printf '\\033]2;%2\\033\\\\'; %3")
                                .arg(path, marker, myWhileTestRuns);
    tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), session,
          QStringLiteral("-x"), QString::number(width), QStringLiteral("-y"),
          QString::number(height), command});
    const QStringList paneFormat = {QStringLiteral("display-message"), QStringLiteral("-p"),
                                    QStringLiteral("-t"), session,
                                    QStringLiteral("#{pane_title}")};
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(tmux(paneFormat).trimmed()), marker, 60000);
    const QByteArray output =
        tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-e"),
              QStringLiteral("-t"), session, QStringLiteral(";"),
              QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
              session, QStringLiteral("cursor #{cursor_x} #{cursor_y}")});
    tmux({QStringLiteral("kill-session"), QStringLiteral("-t"), session});
    const int cursorAt = output.lastIndexOf("cursor ");
    QVERIFY2(cursorAt >= 0, output.constData());
    const QList<QByteArray> cursor = output.mid(cursorAt + 7).trimmed().split(' ');
    QCOMPARE(cursor.size(), 2);

    TmuxScreen theirs = readTmuxCapture(output.left(cursorAt));
    QCOMPARE(theirs.lines.size(), height);

    for (int line = 0; line < height; ++line) {
        if (ours.at(line) != theirs.lines.at(line)) {
            qWarning().noquote() << "line" << line << "\n ours:" << ours.at(line)
                                 << "\ntmux:" << theirs.lines.at(line);
        }
    }
    for (const auto& difference : knownDifferences)
        QEXPECT_FAIL(difference.tag, difference.reason, Abort);
    QCOMPARE(ours, theirs.lines);

    // The style of every cell tmux reports (it leaves out blanks at the line ends).
    const ScreenData* data = screen.currentScreenData();
    QStringList styleDifferences;
    for (int line = 0; line < height; ++line) {
        const QVector<TmuxCell>& cells = theirs.cells.at(line);
        for (int x = 0; x < qMin(cells.size(), width); ++x) {
            if (cells.at(x).text.isEmpty())
                continue;
            const TextStyle mine = comparable(data->row(line).at(x).style);
            const TextStyle tmuxStyle = comparable(cells.at(x).style);
            if (mine != tmuxStyle) {
                styleDifferences.append(QStringLiteral("line %1 column %2 (%3): ours %4, tmux %5")
                                            .arg(line)
                                            .arg(x)
                                            .arg(cells.at(x).text, describe(mine),
                                                 describe(tmuxStyle)));
            }
        }
    }
    if (!styleDifferences.isEmpty())
        qWarning().noquote() << styleDifferences.mid(0, 10).join(QLatin1Char('\n'));
    QCOMPARE(styleDifferences.size(), 0);

    QCOMPARE(screen.currentCursor()->x(), cursor.at(0).toInt());
    QCOMPARE(screen.currentCursor()->y(), cursor.at(1).toInt());
}

QTEST_GUILESS_MAIN(TestTmuxOracle)
#include "tst_tmuxoracle.moc"
