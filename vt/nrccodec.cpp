/*
 * Builds the 7-bit DEC replacement sets as Qt text codecs. Each NrcCodec holds a 128-entry table
 * that starts as ASCII and has a few positions overwritten. registerCodecs creates every set once
 * under a mutex and records it in a private set. fromCodec checks that set before downcasting a
 * QTextCodec pointer, so a codec looked up by name can be recognised as one of these. Decoding
 * maps each byte through the table, and encoding searches the table for each character's byte.
 */
#include "nrccodec.h"

#include <QMutex>
#include <QSet>

namespace {

// Holds every NrcCodec made by registerCodecs. It is a function-local static, so it exists before
// its first use from either registerCodecs or fromCodec.
QSet<const QTextCodec*>& nrcCodecs()
{
    static QSet<const QTextCodec*> codecs;
    return codecs;
}

} // namespace

NrcCodec::NrcCodec(const QByteArray& name, int mib,
                   std::initializer_list<std::pair<char, char32_t>> replacements)
    : myName(name)
    , myMib(mib)
{
    // Identity first, then the overrides, so a key repeated in the list keeps its last value. Keys
    // must be below 128, since they index the 128-entry table.
    for (char32_t c = 0; c < 128; ++c)
        myTable[c] = c;
    for (const auto& replacement : replacements)
        myTable[uchar(replacement.first)] = replacement.second;
}

QByteArray NrcCodec::name() const
{
    return myName;
}

int NrcCodec::mibEnum() const
{
    return myMib;
}

QString NrcCodec::convertToUnicode(const char* in, int length, ConverterState*) const
{
    QString result;
    result.reserve(length);
    for (int i = 0; i < length; ++i) {
        // Bytes of 128 and up pass through map unchanged, so 0xC4 decodes to U+00C4, while in
        // nrc_german '[' (0x5B) decodes to Ä.
        const char32_t c = map(uchar(in[i]));
        result.append(QString::fromUcs4(&c, 1));
    }
    return result;
}

QByteArray NrcCodec::convertFromUnicode(const QChar* in, int length, ConverterState*) const
{
    QByteArray result;
    result.reserve(length);
    for (int i = 0; i < length; ++i) {
        char found = '?';
        // The first match wins: in dec_special_graphics both ' ' and '_' hold a space, so U+0020
        // encodes to 0x20. A character found in no entry becomes '?', and that includes anything
        // at 0x80 or above and every UTF-16 surrogate half.
        for (int c = 0; c < 128; ++c) {
            if (myTable[c] == in[i].unicode()) {
                found = char(c);
                break;
            }
        }
        result.append(found);
    }
    return result;
}

void NrcCodec::registerCodecs()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    // A non-empty set means the codecs already exist, so later calls create nothing; the mutex
    // keeps two first calls from both creating them.
    if (!nrcCodecs().isEmpty())
        return;
    // Private MIB numbers: these sets have no IANA entry.
    const QList<NrcCodec*> codecs = {
        new NrcCodec("dec_special_graphics", -3100,
                     {{'_', U' '},     {'`', U'\u25c6'}, {'a', U'\u2592'}, {'b', U'\u2409'},
                      {'c', U'\u240c'}, {'d', U'\u240d'}, {'e', U'\u240a'}, {'f', U'\u00b0'},
                      {'g', U'\u00b1'}, {'h', U'\u2424'}, {'i', U'\u240b'}, {'j', U'\u2518'},
                      {'k', U'\u2510'}, {'l', U'\u250c'}, {'m', U'\u2514'}, {'n', U'\u253c'},
                      {'o', U'\u23ba'}, {'p', U'\u23bb'}, {'q', U'\u2500'}, {'r', U'\u23bc'},
                      {'s', U'\u23bd'}, {'t', U'\u251c'}, {'u', U'\u2524'}, {'v', U'\u2534'},
                      {'w', U'\u252c'}, {'x', U'\u2502'}, {'y', U'\u2264'}, {'z', U'\u2265'},
                      {'{', U'\u03c0'}, {'|', U'\u2260'}, {'}', U'\u00a3'}, {'~', U'\u00b7'}}),
        new NrcCodec("nrc_british", -3101, {{'#', U'£'}}),
        new NrcCodec("nrc_dutch", -3102,
                     {{'#', U'£'}, {'@', U'¾'}, {'[', U'\u0133'}, {'\\', U'½'}, {']', U'|'},
                      {'{', U'¨'}, {'|', U'\u0192'}, {'}', U'¼'}, {'~', U'´'}}),
        new NrcCodec("nrc_finnish", -3103,
                     {{'[', U'Ä'}, {'\\', U'Ö'}, {']', U'Å'}, {'^', U'Ü'}, {'`', U'é'},
                      {'{', U'ä'}, {'|', U'ö'}, {'}', U'å'}, {'~', U'ü'}}),
        new NrcCodec("nrc_norwegian_danish", -3104,
                     {{'@', U'Ä'}, {'[', U'Æ'}, {'\\', U'Ø'}, {']', U'Å'}, {'^', U'Ü'},
                      {'`', U'ä'}, {'{', U'æ'}, {'|', U'ø'}, {'}', U'å'}, {'~', U'ü'}}),
        new NrcCodec("nrc_swedish", -3105,
                     {{'@', U'É'}, {'[', U'Ä'}, {'\\', U'Ö'}, {']', U'Å'}, {'^', U'Ü'},
                      {'`', U'é'}, {'{', U'ä'}, {'|', U'ö'}, {'}', U'å'}, {'~', U'ü'}}),
        new NrcCodec("nrc_swiss", -3106,
                     {{'#', U'ù'}, {'@', U'à'}, {'[', U'é'}, {'\\', U'ç'}, {']', U'ê'},
                      {'^', U'î'}, {'_', U'è'}, {'`', U'ô'}, {'{', U'ä'}, {'|', U'ö'},
                      {'}', U'ü'}, {'~', U'û'}}),
        new NrcCodec("nrc_german", -3107,
                     {{'@', U'§'}, {'[', U'Ä'}, {'\\', U'Ö'}, {']', U'Ü'}, {'{', U'ä'},
                      {'|', U'ö'}, {'}', U'ü'}, {'~', U'ß'}}),
        new NrcCodec("nrc_french_canadian", -3108,
                     {{'@', U'à'}, {'[', U'â'}, {'\\', U'ç'}, {']', U'ê'}, {'^', U'î'},
                      {'`', U'ô'}, {'{', U'é'}, {'|', U'ù'}, {'}', U'è'}, {'~', U'û'}}),
        new NrcCodec("nrc_french", -3109,
                     {{'#', U'£'}, {'@', U'à'}, {'[', U'°'}, {'\\', U'ç'}, {']', U'§'},
                      {'{', U'é'}, {'|', U'ù'}, {'}', U'è'}, {'~', U'¨'}}),
        new NrcCodec("nrc_italian", -3110,
                     {{'#', U'£'}, {'@', U'§'}, {'[', U'°'}, {'\\', U'ç'}, {']', U'é'},
                      {'`', U'ù'}, {'{', U'à'}, {'|', U'ò'}, {'}', U'è'}, {'~', U'ì'}}),
        new NrcCodec("nrc_spanish", -3111,
                     {{'#', U'£'}, {'@', U'§'}, {'[', U'¡'}, {'\\', U'Ñ'}, {']', U'¿'},
                      {'{', U'°'}, {'|', U'ñ'}, {'}', U'ç'}}),
    };
    for (NrcCodec* codec : codecs)
        nrcCodecs().insert(codec);
}

const NrcCodec* NrcCodec::fromCodec(const QTextCodec* codec)
{
    // Only pointers created in registerCodecs pass this check, so the static_cast below always
    // lands on a real NrcCodec.
    if (!codec || !nrcCodecs().contains(codec))
        return nullptr;
    return static_cast<const NrcCodec*>(codec);
}
