// Helpers the views need to show the controller's data: one file's diff as a list of lines.

#include "appstate.h"

#include "diffmodel.h"
#include "filediffinterface.h"
#include "filedifftext.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSharedPointer>
#include <QVector>

#include <cstring>

namespace {

// Display lines are cut here: a minified file can make one line of megabytes, which no text
// item lays out smoothly. Copying still gives the whole line.
const int shownLineLimit = 2000;

// The kinds a line is drawn in; the numbers are those of the diff colours (DiffLineKind).
enum LineKind { KindHunkHeader = 1, KindInserted = 2, KindDeleted = 3, KindContext = 4, KindOther = 5 };

bool startsWith(const char* line, int length, const char* prefix)
{
    const int prefixLength = int(std::strlen(prefix));
    return length >= prefixLength && std::memcmp(line, prefix, size_t(prefixLength)) == 0;
}

QString expandTabs(const QString& line)
{
    if (!line.contains(QLatin1Char('\t')))
        return line;
    QString result;
    result.reserve(line.size() + 16);
    for (const QChar c : line) {
        if (c == QLatin1Char('\t')) {
            do
                result += QLatin1Char(' ');
            while (result.size() % 4 != 0);
        } else {
            result += c;
        }
    }
    return result;
}

// One file's diff as lines for a list view, which creates items only for the lines it shows.
// Follows its file through the diff model: when staging replaces the file's row, the lines are
// read again from the new diff.
class DiffLineModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int longestLine READ longestLine NOTIFY countChanged)
    Q_PROPERTY(bool isPatch READ isPatch NOTIFY countChanged)
public:
    enum Roles { TextRole = Qt::UserRole + 1, KindRole };

    DiffLineModel(DiffModel* model, int row)
        : myModel(model)
    {
        if (row >= 0 && row < model->rowCount()) {
            myDiff = model->diff(row);
            myPath = myDiff->path();
        }
        build();
        const auto follow = [this] { followFile(); };
        connect(model, &QAbstractItemModel::dataChanged, this, follow);
        connect(model, &QAbstractItemModel::rowsInserted, this, follow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, follow);
        connect(model, &QAbstractItemModel::modelReset, this, follow);
        connect(model, &QAbstractItemModel::layoutChanged, this, follow);
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : myStarts.size();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= myStarts.size())
            return QVariant();
        switch (role) {
        case TextRole: {
            QString line = lineText(index.row());
            if (line.size() > shownLineLimit)
                line = line.left(shownLineLimit) + QStringLiteral(" …");
            return expandTabs(line);
        }
        case KindRole:
            return int(myKinds.at(index.row()));
        default:
            return QVariant();
        }
    }

    QHash<int, QByteArray> roleNames() const override
    {
        return {{TextRole, "text"}, {KindRole, "kind"}};
    }

    int count() const { return myStarts.size(); }
    int longestLine() const { return myLongest; }
    // Lines of a patch (a tracked file's change), which parts of can be applied; a new file is
    // shown from its contents, which are no patch.
    bool isPatch() const { return !myRaw.isEmpty(); }

    // Where the line starts in the file's patch text, in characters: what the controller takes
    // as a selection's bounds.
    Q_INVOKABLE int characterOffset(int line) const
    {
        if (!isPatch() || line < 0 || line >= myStarts.size())
            return -1;
        return characterCount(myRaw, myStarts.at(line));
    }

    // Whether the line is an inserted or deleted one, the lines staging acts on.
    Q_INVOKABLE bool isChange(int line) const
    {
        if (line < 0 || line >= myKinds.size())
            return false;
        return myKinds.at(line) == KindInserted || myKinds.at(line) == KindDeleted;
    }

    // The lines from `first` to `last` (either order) as the text they hold, for the clipboard.
    Q_INVOKABLE QString text(int first, int last) const
    {
        if (myStarts.isEmpty())
            return QString();
        if (first > last)
            std::swap(first, last);
        first = qBound(0, first, myStarts.size() - 1);
        last = qBound(0, last, myStarts.size() - 1);
        QStringList lines;
        for (int line = first; line <= last; ++line)
            lines << lineText(line);
        return lines.join(QLatin1Char('\n'));
    }

signals:
    void countChanged();

private:
    QString lineText(int line) const
    {
        if (isPatch())
            return QString::fromUtf8(myRaw.constData() + myStarts.at(line), myLengths.at(line));
        return myShownLines.at(line);
    }

    void followFile()
    {
        if (!myModel)
            return;
        QSharedPointer<FileDiffInterface> current;
        for (int row = 0; row < myModel->rowCount(); ++row) {
            if (myModel->diff(row)->path() == myPath) {
                current = myModel->diff(row);
                break;
            }
        }
        if (current == myDiff)
            return;
        myDiff = current;
        beginResetModel();
        build();
        endResetModel();
        emit countChanged();
    }

    void build()
    {
        myStarts.clear();
        myLengths.clear();
        myKinds.clear();
        myShownLines.clear();
        myLongest = 0;
        myRaw = myDiff ? myDiff->rawText() : QByteArray();
        if (!myRaw.isEmpty())
            buildFromPatch();
        else if (myDiff)
            buildFromHtml(QString::fromUtf8(myDiff->coloredHTMLText()));
    }

    // The lines of the patch text, coloured by what each one is: hunk headers, inserted,
    // deleted and context lines, and everything else (mode changes, headers of a second
    // section, notices such as "\ No newline at end of file").
    void buildFromPatch()
    {
        const char* data = myRaw.constData();
        const int size = myRaw.size();
        bool inHunks = false;
        int start = 0;
        while (start < size) {
            const void* lf = std::memchr(data + start, '\n', size_t(size - start));
            const int end = lf ? int(static_cast<const char*>(lf) - data) : size;
            const char* line = data + start;
            const int length = end - start;
            LineKind kind = KindOther;
            if (startsWith(line, length, "diff")) {
                inHunks = false;
            } else if (startsWith(line, length, "@@")) {
                inHunks = true;
                if (startsWith(line, length, "@@ "))
                    kind = KindHunkHeader;
            } else if (inHunks && length > 0) {
                if (line[0] == ' ')
                    kind = KindContext;
                else if (line[0] == '+')
                    kind = KindInserted;
                else if (line[0] == '-')
                    kind = KindDeleted;
            }
            myStarts.append(start);
            myLengths.append(length);
            myKinds.append(char(kind));
            myLongest = qMax(myLongest, length);
            start = end + 1;
        }
    }

    // A file shown from its contents comes as simple HTML: coloured runs of escaped text in
    // <font> elements, lines ending in line feeds or <br>.
    void buildFromHtml(const QString& html)
    {
        LineKind kind = KindOther;
        QString line;
        auto endLine = [this, &line, &kind] {
            myStarts.append(myShownLines.size());
            myLengths.append(line.size());
            myKinds.append(char(kind));
            myLongest = qMax(myLongest, line.size());
            myShownLines.append(line);
            line.clear();
        };
        int position = 0;
        while (position < html.size()) {
            const QChar c = html.at(position);
            if (c == QLatin1Char('<')) {
                const int close = html.indexOf(QLatin1Char('>'), position);
                if (close < 0)
                    break;
                const QString tag = html.mid(position + 1, close - position - 1).toLower();
                if (tag.startsWith(QLatin1String("font"))) {
                    kind = tag.contains(QLatin1String("#80ff80")) ? KindInserted
                           : tag.contains(QLatin1String("#ff8080")) ? KindDeleted
                           : tag.contains(QLatin1String("#aaaaff")) ? KindHunkHeader
                                                                    : KindOther;
                } else if (tag == QLatin1String("br") || tag == QLatin1String("/br")
                           || tag == QLatin1String("br/")) {
                    endLine();
                }
                position = close + 1;
                continue;
            }
            if (c == QLatin1Char('&')) {
                static const struct
                {
                    const char* entity;
                    QChar character;
                } entities[] = {{"&lt;", QLatin1Char('<')},
                                {"&gt;", QLatin1Char('>')},
                                {"&amp;", QLatin1Char('&')},
                                {"&quot;", QLatin1Char('"')}};
                bool matched = false;
                for (const auto& entity : entities) {
                    const QLatin1String name(entity.entity);
                    if (html.midRef(position, name.size()) == name) {
                        line += entity.character;
                        position += name.size();
                        matched = true;
                        break;
                    }
                }
                if (matched)
                    continue;
            }
            if (c == QLatin1Char('\n'))
                endLine();
            else
                line += c;
            ++position;
        }
        if (!line.isEmpty())
            endLine();
    }

    QPointer<DiffModel> myModel;
    QSharedPointer<FileDiffInterface> myDiff;
    QByteArray myPath;
    QByteArray myRaw;
    QVector<int> myStarts;  // byte offsets into myRaw, or indexes into myShownLines
    QVector<int> myLengths; // bytes of each line, without its line feed
    QVector<char> myKinds;
    QStringList myShownLines; // for a file shown from its HTML only
    int myLongest = 0;
};

} // namespace

QObject* AppState::diffLines(DiffModel* model, int index)
{
    if (!model)
        return nullptr;
    // Owned by the script that asked: the view drops it with the delegate that shows it.
    return new DiffLineModel(model, index);
}

#include "appstateview.moc"
