#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform {

// Text the user types becomes bytes as UTF-8, the encoding of this platform.
std::string toBytes(const QString &text);
QString fromBytes(std::string_view bytes);

// Paths: the file system's bytes, shown through the same codec.
inline std::string toPathBytes(const QString &path) { return toBytes(path); }
inline QString fromPathBytes(std::string_view path) { return fromBytes(path); }

// A file's bytes shown in a text box: decoded as UTF-8 when valid, else as
// Latin-1, and encoded back the same way, so an unchanged text saves the
// file's own bytes.
enum class TextCodec { Utf8, Latin1 };
struct DecodedText
{
    QString text;
    TextCodec codec = TextCodec::Utf8;
};
DecodedText decodeFileText(std::string_view bytes);
// A text that codec cannot hold whole (see firstUnfit) comes out as UTF-8.
std::string encodeFileText(const QString &text, TextCodec codec);
// The position of the first character of text that codec cannot encode, or
// -1 when it holds them all (UTF-8 holds every character).
qsizetype firstUnfit(const QString &text, TextCodec codec);

// 15 twips to a logical pixel (96 dpi).
constexpr int twips(int value) { return (value + 7) / 15; }

} // namespace platform
