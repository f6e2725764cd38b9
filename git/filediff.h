#pragma once

#include "filediffinterface.h"

#include <QVector>

// One file's piece of `git diff` output: its header, its hunks, counts and a coloured rendering.
class FileDiff : public FileDiffInterface
{
    Q_OBJECT
public:
    explicit FileDiff(const QByteArray& piece, QObject* parent = nullptr);

    QByteArray diffHeader() const override { return header; }
    QByteArray rawText() const override { return raw; }
    QByteArray coloredHTMLText() const override;
    QString filename() const override { return QString::fromUtf8(name); }
    QByteArray path() const override { return name; }
    int insertions() const override { return insertionCount; }
    int deletions() const override { return deletionCount; }
    bool conflict() const override { return conflictFlag; }
    void setConflict(bool conflict) override { conflictFlag = conflict; }
    bool isSubmodule() const override { return submodule; }
    CheckedFlag checked() const override { return checkedState; }
    void setChecked(CheckedFlag state) override { checkedState = state; }
    bool open() const override { return openFlag; }
    void setOpen(bool open) override { openFlag = open; }
    FileDiffInterface* clone() const override;

private:
    FileDiff() = default;
    void parseFilenameHeader(const QByteArray& line);

    QByteArray header; // the "diff", "---" and "+++" lines
    QByteArray raw;    // everything else but the "index" line: hunks and notices
    mutable QByteArray html; // made on first use
    QVector<int> headerLines; // raw lines of a later section's header
    QByteArray name;
    qint32 insertionCount = 0;
    qint32 deletionCount = 0;
    bool conflictFlag = false;
    bool submodule = false;
    CheckedFlag checkedState = UNCHECKED;
    bool openFlag = false;
};
