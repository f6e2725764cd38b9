#pragma once

// Cells a character takes on the screen, the way programs count them with wcwidth(): 0 for
// combining marks and other characters that join the one before, 2 for East Asian wide and
// full-width characters and emoji, 1 for all else (unknown code points included).
int characterWidthOutsideLatin(char32_t character);

inline int characterWidth(char32_t character)
{
    // Nothing below the combining diacritical marks is zero-width or wide.
    return character < 0x300 ? 1 : characterWidthOutsideLatin(character);
}
