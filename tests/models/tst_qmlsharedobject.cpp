#include "diffmodel.h"
#include "logmodel.h"
#include "qmlsharedobject.h"
#include "reflist.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

#include <memory>

class tst_QMLSharedObject : public QObject
{
    Q_OBJECT
private slots:
    void holdsNothing();
    void holdsDiffModel();
    void copiesKeepModelAlive();
    void travelsInVariant();
    void readByInterface();
    void holdsRefListAndLogModel();
    void refsReadByInterface();
};

void tst_QMLSharedObject::holdsNothing()
{
    QMLSharedObject empty;
    QCOMPARE(empty.kind(), QMLSharedObject::KindNone);
    QVERIFY(!empty.valid());
    QVERIFY(empty.object());
    QCOMPARE(empty.object()->parent(), &empty);

    // A null model is nothing to hold either: the interface relies on `valid` before it
    // touches `object`.
    QMLSharedObject null{QSharedPointer<DiffModel>()};
    QVERIFY(!null.valid());
    QVERIFY(null.object());
    QVERIFY(!qobject_cast<DiffModel*>(null.object()));
}

void tst_QMLSharedObject::holdsDiffModel()
{
    QSharedPointer<DiffModel> model(new DiffModel);
    const QPointer<DiffModel> watch = model.data();
    QObject parent;
    auto* holder = new QMLSharedObject(model, &parent);
    QCOMPARE(holder->parent(), &parent);
    QCOMPARE(holder->kind(), QMLSharedObject::KindDiffModel);
    QVERIFY(holder->valid());
    QCOMPARE(holder->object(), model.data());
    model.reset();
    QVERIFY(watch);
    QCOMPARE(holder->object(), watch.data());
    delete holder;
    QVERIFY(!watch);
}

void tst_QMLSharedObject::copiesKeepModelAlive()
{
    QSharedPointer<DiffModel> model(new DiffModel);
    const QPointer<DiffModel> watch = model.data();
    auto first = std::make_unique<QMLSharedObject>(model);
    model.reset();

    QMLSharedObject copy(*first);
    QMLSharedObject assigned;
    assigned = *first;
    QVERIFY(assigned.valid());
    QCOMPARE(assigned.object(), watch.data());
    QCOMPARE(copy.object(), watch.data());
    // Each holder has its own placeholder, owned by itself.
    QMLSharedObject none;
    QMLSharedObject noneCopy(none);
    QVERIFY(noneCopy.object() != none.object());
    QCOMPARE(noneCopy.object()->parent(), &noneCopy);

    first.reset();
    QVERIFY(watch);
    QCOMPARE(copy.object(), watch.data());

    // Assigning another holder releases the model held before.
    copy = none;
    QVERIFY(!copy.valid());
    QCOMPARE(copy.object()->parent(), &copy);
    QVERIFY(watch);
    assigned = assigned; // to itself: nothing changes
    QCOMPARE(assigned.object(), watch.data());
    assigned = QMLSharedObject();
    QVERIFY(!watch);
}

void tst_QMLSharedObject::travelsInVariant()
{
    QSharedPointer<DiffModel> model(new DiffModel);
    const QPointer<DiffModel> watch = model.data();
    QVariant variant = QVariant::fromValue(QMLSharedObject(model));
    model.reset();
    QVERIFY(watch);
    auto back = std::make_unique<QMLSharedObject>(variant.value<QMLSharedObject>());
    QVERIFY(back->valid());
    QCOMPARE(back->object(), watch.data());
    variant.clear();
    QVERIFY(watch);
    back.reset();
    QVERIFY(!watch);
}

// The interface reaches the model through the holder's properties.
void tst_QMLSharedObject::readByInterface()
{
    const QSharedPointer<DiffModel> model(new DiffModel);
    QMLSharedObject holder(model);
    QMLSharedObject empty;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("holder"), &holder);
    engine.rootContext()->setContextProperty(QStringLiteral("empty"), &empty);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\n"
                      "QtObject {\n"
                      "    property bool valid: holder.valid\n"
                      "    property bool emptyValid: empty.valid\n"
                      "    property QtObject model: holder.object\n"
                      "    property bool hasDiff: holder.object.hasDiff\n"
                      "    property bool placeholder: empty.object !== null\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("valid").toBool(), true);
    QCOMPARE(object->property("emptyValid").toBool(), false);
    QCOMPARE(object->property("model").value<QObject*>(), model.data());
    QCOMPARE(object->property("hasDiff").toBool(), false);
    QCOMPARE(object->property("placeholder").toBool(), true);
    QCOMPARE(QQmlEngine::objectOwnership(model.data()), QQmlEngine::CppOwnership);
}

void tst_QMLSharedObject::holdsRefListAndLogModel()
{
    QSharedPointer<RefList> refs(new RefList);
    QSharedPointer<LogModel> log(new LogModel(nullptr, nullptr));
    const QPointer<RefList> refsWatch = refs.data();
    const QPointer<LogModel> logWatch = log.data();
    auto refsHolder = std::make_unique<QMLSharedObject>(refs);
    auto logHolder = std::make_unique<QMLSharedObject>(log);
    QCOMPARE(refsHolder->kind(), QMLSharedObject::KindRefList);
    QCOMPARE(logHolder->kind(), QMLSharedObject::KindLogModel);
    QCOMPARE(refsHolder->object(), refs.data());
    QCOMPARE(logHolder->object(), log.data());
    QVERIFY(!QMLSharedObject(QSharedPointer<RefList>()).valid());
    QVERIFY(!QMLSharedObject(QSharedPointer<LogModel>()).valid());
    refs.reset();
    log.reset();

    QMLSharedObject refsCopy(*refsHolder);
    QMLSharedObject logCopy;
    logCopy = *logHolder;
    refsHolder.reset();
    logHolder.reset();
    QVERIFY(refsWatch && logWatch);
    QCOMPARE(refsCopy.object(), refsWatch.data());
    QCOMPARE(logCopy.object(), logWatch.data());
    refsCopy = QMLSharedObject();
    logCopy = QMLSharedObject();
    QVERIFY(!refsWatch && !logWatch);
}

// A log row's references as its delegate reads them: each row's value by its name and kind.
void tst_QMLSharedObject::refsReadByInterface()
{
    QSharedPointer<RefList> refs(new RefList);
    refs->prepend(Ref(Ref::Tag, "refs/tags/v1.0", "v1.0", QDateTime(), QByteArray(40, 'a')));
    refs->prepend(Ref(Ref::LocalBranch, "refs/heads/main", "main", QDateTime(), QByteArray(40, 'a')));
    QMLSharedObject holder(refs);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("holder"), &holder);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\n"
                      "Instantiator {\n"
                      "    model: holder.object\n"
                      "    delegate: QtObject {\n"
                      "        property string name: display.displayName\n"
                      "        property int type: display.displayType\n"
                      "    }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("count").toInt(), 2);
    QObject* first = nullptr;
    QObject* second = nullptr;
    QMetaObject::invokeMethod(object.get(), "objectAt", Q_RETURN_ARG(QObject*, first), Q_ARG(int, 0));
    QMetaObject::invokeMethod(object.get(), "objectAt", Q_RETURN_ARG(QObject*, second), Q_ARG(int, 1));
    QVERIFY(first && second);
    QCOMPARE(first->property("name").toString(), QStringLiteral("main"));
    QCOMPARE(first->property("type").toInt(), int(Ref::LocalBranch));
    QCOMPARE(second->property("name").toString(), QStringLiteral("v1.0"));
    QCOMPARE(second->property("type").toInt(), int(Ref::Tag));
}

QTEST_MAIN(tst_QMLSharedObject)
#include "tst_qmlsharedobject.moc"
