#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

// How a file's bytes stand for characters, as a web browser would read it.
struct TextEncoding
{
    enum class Kind {
        Utf8,
        Utf16LE,
        Utf16BE,
        SingleByte, // one byte a character, ASCII as ASCII (windows-1252, ISO-8859-15, ...)
        MultiByte   // any other legacy encoding (Shift_JIS, GBK, ...)
    };

    Kind kind = Kind::Utf8;
    std::string name = "UTF-8"; // the name a browser gives it
    std::size_t byteOrderMark = 0;

    bool isUtf8() const { return kind == Kind::Utf8; }
};

// The fallback for files that declare nothing and are not UTF-8.
inline constexpr std::string_view defaultFallbackEncoding = "windows-1252";

// How much of a file's start a run reads at once and decides its encoding
// from; whatever shows a file's changes decides from the same head, so both
// take the same occurrences.
inline constexpr std::size_t encodingHeadSize = 1 << 20;

// A file's encoding by the rule browsers use, decided once from its head (the
// first bytes read; whole, when the file is that short): a byte order mark;
// else, for a page, the charset a <meta charset> or <meta http-equiv=
// "Content-Type"> declares within the first 1,024 bytes; else UTF-8 when the
// head is valid UTF-8 (a character cut at the head's end is taken as valid
// unless the head is whole); else fallback. Without validating, a file that
// neither marks nor declares its encoding is taken as UTF-8 unread: enough
// for a caller whose texts are ASCII.
TextEncoding decideEncoding(std::string_view head, bool whole, bool isPage,
                            std::string_view fallback = defaultFallbackEncoding,
                            bool validating = true);

// The encoding a charset label names, as browsers map labels ("latin1" and
// "iso-8859-1" mean windows-1252); false for a label no converter knows.
bool encodingForLabel(std::string_view label, TextEncoding &encoding);

// Whether name is a page's: it ends in .htm, .html, .shtml or .xhtml, in any
// letter case. A page can hold a character as a numeric reference.
bool isPageName(std::string_view name);

// Whether bytes are ASCII alone: then they read the same in every encoding
// but UTF-16, and nothing needs deciding.
bool isAscii(std::string_view bytes);

// Whether a typed text is characters to find in each file's own encoding:
// beyond ASCII and valid UTF-8. Other bytes (from a file, or a script) are
// matched as they are, in every file.
bool isTypedText(std::string_view text);

// Converts UTF-8 text into encoding's bytes. A character the encoding cannot
// hold is written as a numeric character reference ("&#8364;") when
// references is true, and usedReferences is set; otherwise the conversion
// fails. False also for text that is not valid UTF-8.
bool encodeText(std::string_view utf8, const TextEncoding &encoding, bool references,
                std::string &out, bool &usedReferences);

// Decodes bytes in encoding (a byte order mark among them is kept, as
// U+FEFF) into UTF-8. False when a byte or sequence stands for no character
// there; each such is then U+FFFD in utf8, and the text would not encode
// back to the same bytes.
bool decodeText(std::string_view bytes, const TextEncoding &encoding, std::string &utf8);

// A UTF-16 text (its byte order mark left off) as UTF-8, and back. False
// for a text that is not valid UTF-16 (a surrogate without its pair, an odd
// byte at the end) and could not come back the same.
bool utf16ToUtf8(std::string_view utf16, bool bigEndian, std::string &utf8);
bool utf8ToUtf16(std::string_view utf8, bool bigEndian, std::string &utf16);

// Looks for a typed text among a file's characters, fed in pieces of its
// bytes in its own encoding: for files whose bytes cannot simply be matched
// (UTF-16, legacy encodings of several bytes a character) and for letter
// case ignored beyond ASCII, which folds both sides by Unicode's simple case
// folding. The line rules are those of every search: a text holding a CR is
// in no line, and one starting with LF does not match the LF of a CR LF.
class CharacterSearch
{
public:
    CharacterSearch(std::string_view utf8Text, const TextEncoding &encoding, bool foldCase);
    ~CharacterSearch();
    CharacterSearch(const CharacterSearch &) = delete;
    CharacterSearch &operator=(const CharacterSearch &) = delete;

    // False when the encoding has no converter or the text is not UTF-8.
    bool usable() const { return m_usable; }
    // Feeds the next piece of the file (its byte order mark included); true
    // once the text was found, after which nothing more need be fed.
    bool feed(std::string_view piece);
    bool found() const { return m_found; }
    // Nothing can match: reading can stop at once.
    bool cannotMatch() const { return m_cannotMatch; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_usable = false;
    bool m_found = false;
    bool m_cannotMatch = false;
};

} // namespace engine
