/*
 * Exposes the application clipboard's text to the interface documents. Reads use the clipboard
 * mode, writes go to both the clipboard and the selection, and any outside change to the clipboard
 * emits textChanged again.
 */
#include "qmlclipboard.h"

#include <QClipboard>
#include <QGuiApplication>

QMLClipboard::QMLClipboard(QObject* parent)
    : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &QMLClipboard::textChanged);
}

QString QMLClipboard::text() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void QMLClipboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
    emit textChanged();
}
