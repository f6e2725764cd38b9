/*
 * Maps each status icon index to a name, a tool-tip text and a glyph, all read from one table
 * ordered like the Index enum. A name is first turned into an index by iconFromName, and any index
 * outside 0 to Count - 1 falls back to the Undefined entry.
 */
#include "statusicons.h"

#include <QLatin1String>

namespace StatusIcons {

namespace {

// Entries are read by enum value, so their order must follow the Index enum.
const struct
{
    const char* name;
    char16_t glyph;
} icons[Count] = {
    {"undefined", 0xF059},   {"spinner", 0xF110}, {"exclamation_triangle", 0xF071},
    {"check", 0xF00C},       {"exclamation", 0xF12A}, {"edit", 0xF044},
    {"thumbs_up", 0xF164},
};

} // namespace

int iconFromName(const QString& name)
{
    // This is a linear search over the table by exact name; "check" gives 3 (Check), while an
    // unknown or empty name gives Undefined (0).
    for (int i = 0; i < Count; ++i) {
        if (name == QLatin1String(icons[i].name))
            return i;
    }
    return Undefined;
}

const char* iconName(int index)
{
    return index >= 0 && index < Count ? icons[index].name : icons[Undefined].name;
}

QString meaning(int index)
{
    // Edit and ThumbsUp get an empty text, so no tool tip. Undefined and any out-of-range index
    // share the default text.
    switch (index) {
    case Spinner:
        return QStringLiteral("Reading its status ...");
    case ExclamationTriangle:
        return QStringLiteral("Needs attention: changes, or a branch apart from its upstream branch");
    case Check:
        return QStringLiteral("In order: no local changes, and the branch is in step with its "
                              "upstream branch");
    case Exclamation:
        return QStringLiteral("Not available: there is no Git repository in its folder (a "
                              "submodule not initialised yet, or a folder moved or removed)");
    case Edit:
    case ThumbsUp:
        return QString();
    default:
        return QStringLiteral("Its status could not be read");
    }
}

QString glyph(int index)
{
    return QString(QChar(index >= 0 && index < Count ? icons[index].glyph : icons[Undefined].glyph));
}

} // namespace StatusIcons
