#pragma once

#include <QTextCodec>

#include <utility>

// A 7-bit character set of the DEC terminals (National Replacement Characters and the
// Special Graphics set): ASCII with a handful of positions replaced. Registered with Qt's
// codec list under names such as "nrc_german", so the parser can look them up by name like
// any other codec; printing maps through `map()` directly to stay off the codec machinery.
class NrcCodec : public QTextCodec
{
public:
    NrcCodec(const QByteArray& name, int mib,
             std::initializer_list<std::pair<char, char32_t>> replacements);

    QByteArray name() const override;
    int mibEnum() const override;

    char32_t map(char32_t character) const
    {
        return character < 128 ? myTable[character] : character;
    }

    // Creates the codecs once; Qt owns them from then on.
    static void registerCodecs();
    // The codec as an NrcCodec, or nullptr for any other codec (utf-8 among them).
    static const NrcCodec* fromCodec(const QTextCodec* codec);

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override;
    QByteArray convertFromUnicode(const QChar* in, int length,
                                  ConverterState* state) const override;

private:
    QByteArray myName;
    int myMib;
    char32_t myTable[128];
};
