#pragma once

#include "platform/ui/file_text_codec.h"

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
    // CR LF, in the file's code units (a UTF-16 file's CR and LF are two
    // bytes each), decoded in the file's encoding as engine::decideEncoding
    // decides it from the whole file (isPage: its name is a page's, so its
    // declaration counts), without loss (platform::FileTextCodec). Returns
    // the text for the box; the document keeps the bytes.
    QString load(std::string_view fileBytes, bool isPage);
    // The box was emptied: text typed into it now belongs to no file.
    void clear();

    bool isLoaded() const { return m_loaded; }
    // The codec a save starts from: the file's, or UTF-8 for a typed text.
    const platform::FileTextCodec &codec() const { return m_codec; }

    // The box's raw text (QTextDocument's toRawText) with every paragraph
    // break as CR LF: the text a changed display saves.
    static QString savedText(const QString &raw);
    // What Save writes, one more CR LF at its end. A loaded, unchanged
    // display gives the loaded bytes; otherwise text (savedText) in the
    // codec's encoding, or in UTF-8 when asUtf8 (the user's answer when the
    // encoding cannot hold text), with the lone LFs of the loaded bytes put
    // back where the text around them is unchanged.
    std::string saveBytes(bool modified, const QString &text, bool asUtf8) const;

private:
    std::string m_bytes;
    platform::FileTextCodec m_codec;
    bool m_loaded = false;
};
