#!/usr/bin/env python3
"""Writes characterwidth_table.inc: the code points that take no cell (combining marks and
other zero-width characters) and those that take two (East Asian Wide and Fullwidth, emoji
presentation), as the C library's wcwidth() of this system counts them.

    vt/make-characterwidth.py > vt/characterwidth_table.inc

Programs lay out their output by wcwidth(), so the screen must count cells the same way.
Code points wcwidth() does not know count as one cell, as in tmux.
"""
import ctypes
import ctypes.util
import sys

libc = ctypes.CDLL(ctypes.util.find_library("c"))
libc.setlocale.restype = ctypes.c_char_p
LC_CTYPE = 0
if not libc.setlocale(LC_CTYPE, b"C.UTF-8"):
    sys.exit("no C.UTF-8 locale")
libc.gnu_get_libc_version.restype = ctypes.c_char_p


def ranges(width):
    result = []
    start = None
    for c in range(0x110001):
        match = c < 0x110000 and not 0xD800 <= c <= 0xDFFF and c >= 0x20 \
            and libc.wcwidth(ctypes.c_wchar(chr(c))) == width
        if match and start is None:
            start = c
        elif not match and start is not None:
            result.append((start, c - 1))
            start = None
    return result


print("// Made by make-characterwidth.py from the C library's wcwidth() (glibc %s)."
      % libc.gnu_get_libc_version().decode())
for name, width in (("ZeroWidth", 0), ("DoubleWidth", 2)):
    print("static const CodePointRange %s[] = {" % name)
    for first, last in ranges(width):
        print("    {0x%X, 0x%X}," % (first, last))
    print("};")
