#pragma once

#include "useraction.h"

#include <QPointer>
#include <QString>

class AppState;
class QQuickItem;

// Adds a folder to the repository list (or selects it when it is listed already), from the
// folder dialog or from a URL given by another operation.
class ActionAddOpenRepository : public UserActionDeferrable
{
    Q_OBJECT
public:
    ActionAddOpenRepository(AppState* state, QObject* parent = nullptr);

    void setFileUrl(const QString& url) { myFileUrl = url; }
    QString fileUrl() const { return myFileUrl; }
    // Opens the folder dialog; false when it cannot be shown.
    bool startOpenRepository();

    void start() override;
    void abort() override;
    bool busy() const override { return false; }

public slots:
    void onAccepted(QString fileUrl);
    void onRejected();

private:
    AppState* myState;
    QPointer<QQuickItem> myDialog;
    QString myFileUrl;
};
