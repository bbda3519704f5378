#pragma once

#include "platform/ui/codec.h"

#include <QString>

#include <string>
#include <string_view>

// The file in the display, apart from the box: the bytes a load put into the
// box and the codec they were read with, so that Save gives back what the box
// cannot. A box shows a lone LF as a line break, as it does CR LF, and tells
// the two apart no more; and it knows characters, not the bytes they came as.
class DisplayDocument
{
public:
    // The file's bytes as the display takes them: every line followed by
    // CR LF, decoded through the codec (UTF-8 when valid, else Latin-1).
    // Returns the text for the box; the document keeps the bytes.
    QString load(std::string_view fileBytes);
    // The box was emptied: text typed into it now belongs to no file.
    void clear();

    bool isLoaded() const { return m_loaded; }
    // The codec a save starts from: the file's, or UTF-8 for a typed text.
    platform::TextCodec codec() const { return m_loaded ? m_codec : platform::TextCodec::Utf8; }

    // The box's raw text (QTextDocument's toRawText) with every paragraph
    // break as CR LF: the text a changed display saves.
    static QString savedText(const QString &raw);
    // What Save writes, one more CR LF at its end. A loaded, unchanged
    // display gives the loaded bytes; otherwise text (savedText) in codec
    // (which comes out as UTF-8 when it cannot hold text), with the lone LFs
    // of the loaded bytes put back where the text around them is unchanged.
    std::string saveBytes(bool modified, const QString &text, platform::TextCodec codec) const;

private:
    std::string m_bytes;
    platform::TextCodec m_codec = platform::TextCodec::Utf8;
    bool m_loaded = false;
};
