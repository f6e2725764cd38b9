#pragma once

#include "useraction.h"

#include <QString>

class AppState;

// Creates a repository in a folder chosen in the create view, then adds it to the list. The
// action stays active while the view is shown.
class ActionNewRepository : public UserAction
{
    Q_OBJECT
public:
    explicit ActionNewRepository(AppState* state, QObject* parent = nullptr);

    void abort() override;
    bool busy() const override { return false; }

public slots:
    void onNewRepository(QString pathUrl);
    void onCancel();

private:
    void fail(const QString& message);

    AppState* myState;
};
