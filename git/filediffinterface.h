#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// One file's changes as the change views show them, with its staging state.
class FileDiffInterface : public QObject
{
    Q_OBJECT
public:
    enum CheckedFlag {
        PARTLY = -1,
        UNCHECKED = 0,
        CHECKED = 1,
    };
    Q_ENUM(CheckedFlag)

    explicit FileDiffInterface(QObject* parent = nullptr);

    virtual QByteArray diffHeader() const { return QByteArray(); }
    virtual QByteArray rawText() const = 0;
    virtual QByteArray coloredHTMLText() const = 0;
    // The name as the views show it, decoded from UTF-8.
    virtual QString filename() const = 0;
    // The name's bytes as git gave them; every git command about this file is given these, so
    // a name that is not valid UTF-8 still addresses the right file.
    virtual QByteArray path() const = 0;
    virtual int insertions() const = 0;
    virtual int deletions() const = 0;
    virtual bool conflict() const = 0;
    virtual void setConflict(bool conflict) = 0;
    virtual bool isSubmodule() const = 0;
    virtual CheckedFlag checked() const = 0;
    virtual void setChecked(CheckedFlag state) = 0;
    virtual bool open() const = 0;
    virtual void setOpen(bool open) = 0;
    // The same change for another list, unchecked and closed; the text is shared, not copied.
    virtual FileDiffInterface* clone() const = 0;
};
