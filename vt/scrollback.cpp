/*
 * Keeps the rows that left the top of a buffer in a deque, oldest at the front, and drops the
 * oldest ones once the limit is passed.
 */
#include "scrollback.h"

Scrollback::Scrollback(int limit)
    : myLimit(qMax(0, limit))
{
}

int Scrollback::push(Block&& block, Block* recycled)
{
    // With a limit of 0 nothing is kept: the row itself goes back through recycled and counts as
    // one dropped row.
    if (myLimit == 0) {
        if (recycled)
            *recycled = std::move(block);
        return 1;
    }
    myBlocks.push_back(std::move(block));
    int dropped = 0;
    while (int(myBlocks.size()) > myLimit) {
        if (recycled && dropped == 0)
            *recycled = std::move(myBlocks.front());
        myBlocks.pop_front();
        ++dropped;
    }
    return dropped;
}

Block Scrollback::takeLast()
{
    Block block = std::move(myBlocks.back());
    myBlocks.pop_back();
    return block;
}
