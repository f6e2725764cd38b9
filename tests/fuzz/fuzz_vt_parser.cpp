// Feeds arbitrary bytes through the terminal's parser into its screen, in chunks, with size
// changes, buffer switches and change dispatches in between; and checks that the same bytes
// fed whole and fed in chunks leave the same screen, since a program's output reaches the
// terminal cut anywhere.
#include "cursor.h"
#include "screen.h"
#include "screendata.h"
#include "selection.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Seen
{
    QStringList text;
    int x;
    int y;
    int scrollback;
    QVector<TextStyle> styles;
};

Seen feed(const QByteArray& input, int width, int height, int chunk)
{
    Screen screen;
    screen.setWidth(width);
    screen.setHeight(height);
    for (int i = 0; i < input.size(); i += chunk)
        screen.readData(input.mid(i, chunk));
    Seen seen{screen.screenText(), screen.currentCursor()->x(), screen.currentCursor()->y(),
              screen.currentScreenData()->scrollback().size(), {}};
    for (int y = 0; y < height; ++y) {
        const Block& row = screen.currentScreenData()->row(y);
        for (int x = 0; x < row.width(); ++x)
            seen.styles.append(row.at(x).style);
    }
    return seen;
}

bool operator==(const Seen& a, const Seen& b)
{
    return a.text == b.text && a.x == b.x && a.y == b.y && a.scrollback == b.scrollback
        && a.styles == b.styles;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vt.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int width = 1 + data[0] % 100;
    const int height = 1 + data[1] % 40;
    const int chunk = 1 + data[2] % 64;
    const QByteArray input(reinterpret_cast<const char*>(data + 3), int(size - 3));

    if (!(feed(input, width, height, qMax(1, input.size())) == feed(input, width, height, chunk)))
        std::abort();

    Screen screen;
    screen.setWidth(width);
    screen.setHeight(height);
    int round = 0;
    for (int i = 0; i < input.size(); i += chunk, ++round) {
        screen.readData(input.mid(i, chunk));
        // A few resizes and dispatches per input: each re-wraps or redraws everything.
        if (round % 7 == 3 && round < 30) {
            // Re-wrapping and resizing in the middle of the stream.
            screen.setWidth(1 + (screen.width() * 3 + round) % 90);
            screen.setHeight(1 + (screen.height() * 5 + round) % 30);
        }
        if (round % 5 == 1 && round < 40) {
            screen.selection()->set(0, 0, screen.width() - 1, screen.contentHeight() - 1);
            screen.dispatchChanges();
            screen.selection()->text();
        }
    }
    screen.doubleClicked(screen.width() / 2, screen.contentHeight() - 1);
    screen.dispatchChanges();
    return 0;
}
