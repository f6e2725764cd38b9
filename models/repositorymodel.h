#pragma once

#include "repository.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

#include <functional>

class GitEnvironment;

// The registered repositories as a tree: top-level projects and, beneath each, its submodules,
// each list kept in the chosen sort order. Holds the repository all other views work on (the
// selection), the chooser's expanded state and each repository's terminal.
class RepositoryModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(QModelIndex selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY hasSelectionChanged)
    Q_PROPERTY(QString selectionName READ selectionName NOTIFY selectionNameChanged)
    Q_PROPERTY(Repository* repository READ currentRepository NOTIFY currentRepositoryChanged)
    Q_PROPERTY(int rootCount READ rootCount NOTIFY rootCountChanged)
    Q_PROPERTY(int visibleChildrenCount READ visibleChildrenCount NOTIFY visibleChildrenCountChanged)
    Q_PROPERTY(QObject* terminal READ terminal WRITE setTerminal NOTIFY terminalChanged)
    Q_PROPERTY(SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(int todoCount READ todoCount NOTIFY todoCountChanged)
public:
    enum SortOrder { SortDate = 0, SortAlpha = 1 };
    Q_ENUM(SortOrder)

    enum Roles { NameRole = Qt::UserRole + 1, SuperProjectRole };

    // One repository in the tree. Owns its children; a top-level node is owned by the model.
    struct Node
    {
        Node(const GitEnvironment* environment, const QByteArray& localURL);
        ~Node();
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        // Same repository: the same localURL.
        bool operator==(const Node& other) const;
        // All descendants, depth-first, each parent before its children.
        QList<Node*> getChildren() const;

        Node* parent = nullptr;
        QList<Node*> children;
        Repository repository;
        bool expanded = false;
        // The terminal item the interface opened for this repository; the interface owns it,
        // and it is forgotten here when the interface deletes it.
        QPointer<QObject> terminal;
    };

    // Whether the first node comes before the second.
    using Compare = std::function<bool(const Node*, const Node*)>;

    explicit RepositoryModel(const GitEnvironment* environment = nullptr,
                             QObject* parent = nullptr);
    ~RepositoryModel() override;

    const GitEnvironment* environment() const { return myEnvironment; }

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The node of a valid index; none otherwise.
    static Node* nodeFromIndex(const QModelIndex& index);
    // The node's index in column 0; invalid for a node that is not in the tree.
    QModelIndex getIndex(const Node* node) const;
    // The node whose localURL is `localURL` (after the same clean-up as when adding), depth-first.
    Node* findNode(const QByteArray& localURL) const;

    // The repository of a valid index; for an invalid one the selected repository, or an empty
    // placeholder when nothing is selected. Never none.
    Repository* repository(const QModelIndex& index = QModelIndex()) const;
    // The selected repository, none without a selection.
    Repository* currentRepository() const;
    Node* currentNode() const;
    Node* selectionNode() const { return currentNode(); }
    Node* rootNode(int i) const;
    int rootCount() const { return myRoots.size(); }

    Q_INVOKABLE bool isSubmodule(const QModelIndex& index) const;
    // The local name of the branch's upstream in the selected repository when it resolves to
    // a commit, e.g. "refs/remotes/origin/main"; empty otherwise.
    Q_INVOKABLE QString getRemoteBranch(const QString& branch) const;

    QModelIndex selection() const { return mySelection; }
    void setSelection(const QModelIndex& index) { setSelection(index, true); }
    void setSelection(const QModelIndex& index, bool onlyIfChanged);
    // Selects the repository with this localURL.
    void setSelection(const QString& localURL);
    bool hasSelection() const { return mySelection.isValid(); }
    // The names from the top-level project down to the selection, joined by "//".
    QString selectionName() const;

    QObject* terminal() const;
    void setTerminal(QObject* terminal);

    SortOrder sortOrder() const { return mySortOrder; }
    void setSortOrder(SortOrder order);

    // Available repositories whose icon is not "check".
    int todoCount() const;
    // Rows of submodules that the chooser shows: children of expanded nodes, down through
    // expanded nodes only.
    int visibleChildrenCount() const;

    // Expanded states between the nodes and the chooser's tree view, which offers the
    // invokables "isExpanded(QVariant index)" and "expand(QVariant index)".
    void getExpandState(QObject* view);
    void setExpandState(QObject* view);

    // Building the tree.
    Node* newNode(const QByteArray& localURL);
    bool insertNode(Node* node, int position, Node* parent);
    Node* addNode(const QByteArray& localURL, Node* parent);
    bool recursiveLoadSubmodules(Node* node);
    Node* createAndInsert(const QByteArray& localURL);
    bool removeProject(const QModelIndex& index);
    // The node's row changed its content (its status icon).
    void updateNode(Node* node);

    Compare getCompare(SortOrder order) const;
    static bool nodeSmallerName(const Node* a, const Node* b);
    static bool nodeSmallerTime(const Node* a, const Node* b);
    static int findPosition(const QList<Node*>& list, const Node* node, const Compare& compare);
    static bool canInsertAtPosition(const QList<Node*>& list, const Node* node, int position);

    // The form a URL is kept in: a "file:" URL of the cleaned absolute path, so that
    // "file:///a/b/", "/a/b" and "file:///a/./b" name one repository.
    static QByteArray normalizedURL(const QByteArray& url);

public slots:
    Node* addDirectoryNew(const QByteArray& url);
    Node* addDirectory(const QByteArray& url);
    void setExpanded(const QModelIndex& index, bool expanded);
    QString errorString() const { return myErrorString; }

signals:
    void currentRepositoryChanged(Repository* repository);
    void selectionChanged(QModelIndex index);
    void selectionNameChanged(QString name);
    void hasSelectionChanged(bool hasSelection);
    void rootCountChanged(int count);
    void visibleChildrenCountChanged(int count);
    void terminalChanged(QObject* terminal);
    void sortOrderChanged();
    void todoCountChanged();
    // The node and all its descendants are about to be deleted: whoever holds them lets go.
    void nodeAboutToBeRemoved(RepositoryModel::Node* node);

private:
    QList<Node*>& siblings(Node* parent) { return parent ? parent->children : myRoots; }
    const QList<Node*>& siblings(const Node* parent) const
    {
        return parent ? parent->children : myRoots;
    }
    bool isInTree(const Node* node) const;
    void recursiveRemoveChildren(Node* parent);
    void sortList(QList<Node*>* list, const Compare& compare);
    QList<int> rowPath(const QModelIndex& index) const;

    const GitEnvironment* myEnvironment;
    SortOrder mySortOrder = SortAlpha;
    QList<Node*> myRoots;
    QHash<int, QByteArray> myRoles;
    QPersistentModelIndex mySelection;
    QString myErrorString;
    Node myPlaceholder;
};

// The one model of registered repositories, set by start-up.
extern RepositoryModel* theRepositoryModel;
