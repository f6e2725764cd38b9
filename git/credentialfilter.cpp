#include "credentialfilter.h"

namespace {

// Where the part of an address that may hold "user:password@" ends: at its path, query or
// fragment, or at what ends an address inside a sentence (blank, quote, angle bracket).
bool endsAuthority(char c)
{
    switch (c) {
    case '/': case '?': case '#': case '\'': case '"': case '`': case '<': case '>':
    case ' ': case '\t': case '\n': case '\r': case '\0':
        return true;
    default:
        return false;
    }
}

bool isSchemeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
           || c == '-' || c == '.';
}

// "scheme://user:password@host..." -> "scheme://host...". A password may itself hold an "@", so
// the host starts after the last one.
QByteArray withoutUserInfo(const QByteArray& text)
{
    QByteArray result;
    int copied = 0;
    int from = 0;
    for (;;) {
        const int marker = text.indexOf("://", from);
        if (marker < 0)
            break;
        const int start = marker + 3;
        from = start;
        if (marker == 0 || !isSchemeCharacter(text.at(marker - 1)))
            continue;
        int end = start;
        int at = -1;
        while (end < text.size() && !endsAuthority(text.at(end))) {
            if (text.at(end) == '@')
                at = end;
            ++end;
        }
        if (at < 0)
            continue;
        result.append(text.constData() + copied, start - copied);
        copied = at + 1;
        from = end;
    }
    if (copied == 0)
        return text;
    result.append(text.constData() + copied, text.size() - copied);
    return result;
}

// "Authorization: Basic Ym9iOnNlY3JldA==" (also "Proxy-Authorization") loses its value up to the
// end of its line.
QByteArray withoutAuthorization(const QByteArray& text)
{
    static const QByteArray header("authorization:");
    const QByteArray lower = text.toLower();
    if (!lower.contains(header))
        return text;
    QByteArray result;
    int copied = 0;
    int from = 0;
    for (;;) {
        const int found = lower.indexOf(header, from);
        if (found < 0)
            break;
        const int value = found + header.size();
        int end = value;
        while (end < text.size() && text.at(end) != '\n' && text.at(end) != '\r')
            ++end;
        result.append(text.constData() + copied, value - copied).append(" <redacted>");
        copied = end;
        from = end;
    }
    result.append(text.constData() + copied, text.size() - copied);
    return result;
}

int lastLineEnd(const QByteArray& text)
{
    for (int i = text.size() - 1; i >= 0; --i) {
        if (text.at(i) == '\n' || text.at(i) == '\r')
            return i;
    }
    return -1;
}

} // namespace

QByteArray CredentialFilter::redact(const QByteArray& text)
{
    return withoutAuthorization(withoutUserInfo(text));
}

QString CredentialFilter::redact(const QString& text)
{
    if (!text.contains(QLatin1String("://"))
        && !text.contains(QLatin1String("authorization:"), Qt::CaseInsensitive))
        return text;
    return QString::fromUtf8(redact(text.toUtf8()));
}

QByteArray CredentialFilter::add(const QByteArray& chunk)
{
    myPending += chunk;
    const int end = lastLineEnd(myPending);
    if (end < 0)
        return QByteArray();
    const QByteArray lines = myPending.left(end + 1);
    myPending.remove(0, end + 1);
    return redact(lines);
}

QByteArray CredentialFilter::finish()
{
    QByteArray rest;
    rest.swap(myPending);
    return redact(rest);
}
