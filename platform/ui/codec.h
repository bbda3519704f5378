#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform {

// Text the user types becomes bytes as UTF-8, the encoding of this platform.
std::string toBytes(const QString &text);
QString fromBytes(std::string_view bytes);

// File and directory names are bytes; a name is never rebuilt from the text
// that shows it. Two ways of turning one into text:
//
// showName: the one form every list, title, message and the map show a name
// or path in. Valid UTF-8 shows as itself, with three exceptions that keep
// two different names from ever looking alike: a byte that is not part of a
// valid UTF-8 sequence shows as "\xE9" (upper-case hex), so does a control
// character (a line break in a list entry would be invisible), and a
// backslash that the shown text continues with "x" or "\" after it is
// doubled. Read left to right, "\\" is a backslash, "\xHH" the byte HH and
// every other character itself, so the form decodes to one name only: the
// Latin-1 "caf\xE9.htm" and a name spelling "caf\xE9.htm" in UTF-8 (shown
// "caf\\xE9.htm") stay apart, and the one spelling U+FFFD in UTF-8 shows that character.
QString showName(std::string_view bytes);

// pathText / pathFromText: a path carried losslessly through an interface
// that takes text (the save dialog, a box the user types a name into). Valid
// UTF-8 is itself; each other byte becomes the lone surrogate U+DC00 + byte,
// which no valid UTF-8 decodes to. Typed text holds no lone surrogate, so it
// becomes its UTF-8. Never shown: use showName for that.
QString pathText(std::string_view bytes);
std::string pathFromText(const QString &text);

// The process's working directory as the file system's bytes; "" when it
// cannot be told (removed meanwhile).
std::string workingDirectory();

// Bytes whose encoding is not known (a link text of the map, a check line)
// shown in a text box: decoded as UTF-8 when valid, else as Latin-1, so
// every byte shows. A file's own text goes through FileTextCodec instead.
enum class TextCodec { Utf8, Latin1 };
// Appends bytes to text as UTF-8 when they are valid UTF-8, else as Latin-1
// (each byte one character), and says which. A byte order mark at the start
// stays, as U+FEFF.
TextCodec appendDecoded(QString &text, std::string_view bytes);

} // namespace platform
