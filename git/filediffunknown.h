/*
 * Presents a file that git does not track as an entry in the list of diffs. The rendered HTML and
 * the path are held in html and name; name is returned both as the raw path and, decoded as UTF-8,
 * as the filename. The entry reports no deletions, no conflict and no submodule, and setConflict
 * ignores its argument. Only the checked and open flags change after construction.
 */
#pragma once

#include "filediffinterface.h"

// An untracked file, which `git diff` does not show, rendered from the file itself.
class FileDiffUnknown : public FileDiffInterface
{
    Q_OBJECT
public:
    FileDiffUnknown(const QString& repositoryPath, const QByteArray& file,
                    QObject* parent = nullptr);

    // An untracked file has no diff text from git, so this is always empty.
    QByteArray rawText() const override { return QByteArray(); }
    QByteArray coloredHTMLText() const override { return html; }
    QString filename() const override { return QString::fromUtf8(name); }
    QByteArray path() const override { return name; }
    // Counts the line feeds in the rendered HTML, so HTML ending in three line feeds gives three
    // insertions.
    int insertions() const override { return int(html.count('\n')); }
    int deletions() const override { return 0; }
    bool conflict() const override { return false; }
    void setConflict(bool) override {}
    bool isSubmodule() const override { return false; }
    CheckedFlag checked() const override { return checkedState; }
    void setChecked(CheckedFlag state) override { checkedState = state; }
    bool open() const override { return openFlag; }
    void setOpen(bool open) override { openFlag = open; }
    FileDiffInterface* clone() const override;

private:
    FileDiffUnknown() = default;
    QByteArray name;
    QByteArray html;
    CheckedFlag checkedState = UNCHECKED;
    bool openFlag = false;
};
