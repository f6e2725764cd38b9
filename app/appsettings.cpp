/*
 * Converts the application's settings between the store and the AppSettings fields. load reads the
 * sort order, the project array, the loaded URL and the amend flag, and keeps a default for any
 * value of the wrong type; save writes the same keys back. Both sides use the same key constants,
 * so one renamed key changes reading and writing together. load rebuilds the project list from
 * scratch, and save removes the stored array before writing, so after a save the store holds
 * exactly the entries in projects.
 */
#include "appsettings.h"

#include <QSettings>

#include <algorithm>

namespace {
const QString sortOrderKey = QStringLiteral("RepositoryModelSortOrder");
const QString projectsKey = QStringLiteral("projects");
const QString localUrlKey = QStringLiteral("localURL");
const QString expandedKey = QStringLiteral("expanded");
const QString loadedUrlKey = QStringLiteral("loadedURL");
const QString amendKey = QStringLiteral("amendLastCommit");

// A garbage array size must not make start-up walk millions of missing entries.
constexpr int maxProjects = 100000;

bool isText(const QVariant& value)
{
    // Both QString and QByteArray count as text; an absent key gives an invalid QVariant and
    // therefore false.
    return value.userType() == QMetaType::QString || value.userType() == QMetaType::QByteArray;
}
} // namespace

bool AppSettings::readBool(const QSettings& settings, const QString& key, bool fallback)
{
    const QVariant value = settings.value(key);
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    if (!isText(value))
        return fallback;
    // Case and surrounding spaces are ignored, so " True " gives true, while "1" or "yes" give
    // fallback.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return fallback;
}

void AppSettings::load(QSettings& settings)
{
    const QVariant order = settings.value(sortOrderKey);
    // An absent or empty value keeps the current sortOrder. Any text other than "Alpha", including
    // the "ActivityTime" that save writes, gives SortDate.
    if (isText(order) && !order.toString().isEmpty())
        sortOrder = order.toString() == QLatin1String("Alpha") ? SortAlpha : SortDate;

    projects.clear();
    const int size = qMin(settings.beginReadArray(projectsKey), maxProjects);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        const QVariant url = settings.value(localUrlKey);
        // Entries without a usable URL are skipped rather than stored empty, so array index i and
        // the position in projects can differ.
        if (!isText(url) || url.toByteArray().isEmpty())
            continue;
        Project project;
        project.localURL = url.toByteArray();
        project.expanded = readBool(settings, expandedKey, false);
        // Duplicates are matched on the URL alone, not with Project::operator==, which also
        // compares expanded. The first entry's expanded flag wins, and the linear scan makes
        // loading quadratic in the entry count.
        const bool repeated = std::any_of(projects.cbegin(), projects.cend(), [&](const Project& p) {
            return p.localURL == project.localURL;
        });
        if (!repeated)
            projects.append(project);
    }
    settings.endArray();

    const QVariant loaded = settings.value(loadedUrlKey);
    // A non-text value gives an empty URL, not a previously held one.
    loadedURL = isText(loaded) ? loaded.toString() : QString();

    amendLastCommit = readBool(settings, amendKey, false);
}

void AppSettings::save(QSettings& settings) const
{
    settings.setValue(amendKey, amendLastCommit);
    settings.setValue(loadedUrlKey, loadedURL);
    // Removing the group first drops stale entries past the new size, which beginWriteArray alone
    // leaves behind from a longer earlier list.
    settings.remove(projectsKey);
    settings.beginWriteArray(projectsKey, projects.size());
    for (int i = 0; i < projects.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(localUrlKey, projects.at(i).localURL);
        settings.setValue(expandedKey, projects.at(i).expanded);
    }
    settings.endArray();
    settings.setValue(sortOrderKey, sortOrder == SortAlpha ? QStringLiteral("Alpha")
                                                           : QStringLiteral("ActivityTime"));
}
