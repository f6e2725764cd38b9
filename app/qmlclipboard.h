#pragma once

#include <QObject>
#include <QString>

// The system clipboard's text as a bindable property.
class QMLClipboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    explicit QMLClipboard(QObject* parent = nullptr);

    QString text() const;
    // Writes to the clipboard and to the X selection.
    void setText(const QString& text);

signals:
    void textChanged();
};
