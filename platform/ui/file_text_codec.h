#pragma once

#include "engine/text/encoding.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A file's bytes as the characters a text box shows, in the file's own
// encoding, and characters back to bytes, without loss: the text decoded
// from the bytes a codec was chosen for encodes back to those bytes.
//
// A single-byte encoding reads every byte: a byte it leaves undefined
// (windows-1252's 0x81, 0x8D, 0x8F, 0x90, 0x9D) shows as the character of
// the same number (U+0081, as browsers show it), or, when the encoding
// already gives that character to another byte, as U+F700 + byte. Bytes
// that do not decode exactly in their encoding (a page declared UTF-8 whose
// bytes are not, a UTF-16 file of an odd size or with a surrogate alone, a
// legacy encoding of several bytes a character that would write them back
// otherwise) are read as windows-1252, the encoding of bytes that are in no
// other.
class FileTextCodec
{
public:
    // UTF-8: the codec of text typed into an empty box.
    FileTextCodec();

    // The codec of bytes in encoding (a whole file, or a sample of every
    // piece that will be decoded): encoding's own, or windows-1252 when the
    // bytes do not decode exactly in it.
    static FileTextCodec forEncoding(const engine::TextEncoding &encoding, std::string_view sample);

    // The encoding's name as browsers give it: "UTF-8", "windows-1252".
    QString name() const;
    bool isUtf8() const { return m_form == Form::Utf8; }
    bool isUtf16() const { return m_form == Form::Utf16; }

    // bytes as text, a byte order mark as U+FEFF; exact for the bytes the
    // codec was chosen for. A UTF-16 codec takes every two bytes as one code
    // unit in its byte order.
    QString decode(std::string_view bytes) const;
    // The position of the first character of text the encoding cannot hold;
    // -1 when it holds them all (UTF-8 and UTF-16 hold every character).
    qsizetype firstUnfit(const QString &text) const;
    // text as bytes; a character the encoding cannot hold (see firstUnfit)
    // becomes "?".
    std::string encode(const QString &text) const;

private:
    enum class Form { Utf8, Utf16, Table, Converter };
    struct Table;

    static FileTextCodec tableOf(const engine::TextEncoding &encoding);
    bool decodesExactly(std::string_view bytes) const;

    Form m_form = Form::Utf8;
    engine::TextEncoding m_encoding;
    std::shared_ptr<const Table> m_table;
};

} // namespace platform
