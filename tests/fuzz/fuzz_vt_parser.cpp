// Feeds arbitrary bytes through the terminal's parser into its screen, in chunks, with size
// changes, buffer switches and change dispatches in between.
#include "screen.h"
#include "selection.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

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
    Screen screen;
    screen.setWidth(1 + data[0] % 100);
    screen.setHeight(1 + data[1] % 40);
    const size_t chunk = 1 + data[2] % 64;
    const QByteArray input(reinterpret_cast<const char*>(data + 3), int(size - 3));
    int round = 0;
    for (int i = 0; i < input.size(); i += int(chunk), ++round) {
        screen.readData(input.mid(i, int(chunk)));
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
