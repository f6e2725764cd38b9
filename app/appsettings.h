#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QSettings;

// The application's persisted state in the native settings store (organisation "tessaly",
// application "Larkspur"). Values of the wrong type or garbage values read as their defaults,
// so a damaged settings file never stops the program from starting.
class AppSettings
{
public:
    enum SortOrder { SortDate, SortAlpha };

    struct Project
    {
        QByteArray localURL;
        bool expanded = false;
        bool operator==(const Project& other) const
        {
            return localURL == other.localURL && expanded == other.expanded;
        }
    };

    void load(QSettings& settings); // reads only; arrays need the non-const group API
    void save(QSettings& settings) const;

    SortOrder sortOrder = SortDate;
    QList<Project> projects;
    QString loadedURL;
    bool amendLastCommit = false;

    // A boolean as the settings store keeps it ("true"/"false") or as a native bool;
    // anything else gives `fallback`.
    static bool readBool(const QSettings& settings, const QString& key, bool fallback);
};
