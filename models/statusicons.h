#pragma once

#include <QString>

// The icons a repository's status is shown with: Font Awesome 4 glyphs, looked up by name.
namespace StatusIcons {

enum Index {
    Undefined = 0,           // scan impossible (repository not available, git not started)
    Spinner = 1,             // queued or being scanned
    ExclamationTriangle = 2, // changes, or the branch differs from its tracking branch
    Check = 3,               // clean and in step with its tracking branch
    Exclamation = 4,         // never scanned and not available
    Edit = 5,
    ThumbsUp = 6,
    Count = 7
};

// The index of an icon name, Undefined for an unknown name.
int iconFromName(const QString& name);
const char* iconName(int index);
// What an icon says, in words for a tool tip; that of Undefined for an index out of range.
QString meaning(int index);
// The glyph of an index, the glyph of Undefined for an index out of range.
QString glyph(int index);
inline QString glyph(const QString& name) { return glyph(iconFromName(name)); }

} // namespace StatusIcons

using StatusIcons::iconFromName;
