#pragma once

#include "block.h"

#include <deque>

// The rows that scrolled off the top of a buffer, oldest first, up to a limit of lines.
class Scrollback
{
public:
    explicit Scrollback(int limit);

    int limit() const { return myLimit; }
    int size() const { return int(myBlocks.size()); }
    const Block& at(int index) const { return myBlocks[size_t(index)]; }

    // Appends a row. When that passes the limit the oldest row is dropped and handed back
    // through `recycled` (so its memory serves the next new row); returns the rows dropped.
    int push(Block&& block, Block* recycled = nullptr);
    Block takeLast();
    void clear() { myBlocks.clear(); }

private:
    std::deque<Block> myBlocks;
    int myLimit;
};
