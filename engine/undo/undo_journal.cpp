/*
 * Turns an undo run's header and its per-file entries into lines of tab-separated text, reads such
 * a journal back, and supplies the 64-bit ContentHash those lines use. encodeUndoHeader writes the
 * version line, then the old, new and directory lines, and adds a hashed match line when the
 * options are not the defaults. encodeUndoEntry writes one file line that ends in its own hash.
 * decodeUndoJournal reads version 1 and version 2 journals and needs the three header lines in
 * order. After them it skips each entry line that is torn, fails its hash or does not parse, and
 * keeps the rest. Every byte field uses the same %XX escaping, so a tab or a newline never appears
 * inside a field.
 */
#include "engine/undo/undo_journal.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace engine {

namespace {

// Version 2 ends each file line with the hash of what precedes it on the
// line; version 1 journals, written before, are still read.
constexpr std::string_view magic = "orvane-undo 2\n";
// Both version lines have the same length, so the decoder strips either one with magic.size().
constexpr std::string_view magicBefore = "orvane-undo 1\n";

// Uses a fresh ContentHash for each line; the encoder and the decoder both hash the line without
// its final tab and hash.
std::uint64_t lineHash(std::string_view line)
{
    ContentHash hash;
    hash.update(line);
    return hash.value();
}

// Texts and paths are bytes of any value: the few that would break a line
// or a field are written as %XX.
void appendEscaped(std::string &out, std::string_view bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab and newline are below 0x20, so they are escaped too and can never split a field or a
        // line. '%' is escaped so that a literal percent is not read back as an escape: a tab
        // becomes %09 and '%' becomes %25.
        if (byte < 0x20 || byte == 0x7f || c == '%') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
}

// Only upper-case digits count, because appendEscaped writes no others, so text such as %0a is
// rejected.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unescape(std::string_view text, std::string &out)
{
    // out is cleared first, so on failure it holds only the bytes decoded before the bad escape.
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after its '%', so a '%' in either of the last two places
        // is text that no escape made.
        if (i + 2 >= text.size())
            return false;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

} // namespace

std::string escapeField(std::string_view bytes)
{
    std::string out;
    appendEscaped(out, bytes);
    return out;
}

bool unescapeField(std::string_view text, std::string &out)
{
    return unescape(text, out);
}

namespace {

template <typename Number> void appendNumber(std::string &out, Number value)
{
    // Every number written here is followed by its tab, so the next field starts right after it.
    out += std::to_string(value);
    out += '\t';
}

// Splits a line at tabs.
std::vector<std::string_view> fields(std::string_view line)
{
    // A line with n tabs gives n+1 fields, and empty ones are kept: "a\t\tb" gives "a", "", "b",
    // and an empty line gives one empty field.
    std::vector<std::string_view> result;
    for (;;) {
        const std::size_t tab = line.find('\t');
        result.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return result;
        line.remove_prefix(tab + 1);
    }
}

template <typename Number> bool parse(std::string_view text, Number &value)
{
    // The whole text must be the number: empty text, a sign the type cannot take, trailing bytes
    // or a value out of range all give false.
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    return code == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string encodeUndoHeader(const UndoRunInfo &run)
{
    // Header lines carry no hash; the decoder rejects the journal only when one of them is missing
    // or malformed.
    std::string out(magic);
    out += "old\t";
    appendEscaped(out, run.oldText);
    out += "\nnew\t";
    appendEscaped(out, run.newText);
    out += "\ndirectory\t";
    appendEscaped(out, run.directory);
    out += '\n';
    // Only a run with options says so: a literal run's journal is as
    // before, and an older version passes over this line as one it does not
    // know.
    if (run.options != MatchOptions()) {
        std::string line = "match\t";
        // Names are joined by commas after "match\t", which is six bytes long, so only the first
        // name goes in without a comma: regex and word give "match\tregex,word".
        const auto add = [&line](bool on, std::string_view name) {
            if (on)
                line.append(line.size() > 6 ? "," : "").append(name);
        };
        add(run.options.regex, "regex");
        add(run.options.wholeWord, "word");
        add(run.options.keepCase, "keepcase");
        add(run.options.ignoreIndent, "indent");
        add(run.options.pairs, "pairs");
        // The decoder reads the match line after the three header lines, where it checks hashes,
        // so this line carries a hash like an entry line does.
        const std::uint64_t hash = lineHash(line);
        out += line;
        out += '\t';
        out += std::to_string(hash);
        out += '\n';
    }
    return out;
}

std::string encodeUndoEntry(const UndoEntry &entry)
{
    // Fields in order: "file", the KeptBy letter, the kept name, five numbers for each of the
    // original and written stamps, the written hash, mode, owner, group, the two access-time
    // numbers, the path, then the directory device and inode. That makes 22 fields before the hash
    // that follows the last tab.
    std::string out = "file\t";
    out += static_cast<char>(entry.keptBy);
    out += '\t';
    appendEscaped(out, entry.keptName);
    out += '\t';
    for (const FileStamp *stamp : {&entry.original, &entry.written}) {
        appendNumber(out, stamp->device);
        appendNumber(out, stamp->inode);
        appendNumber(out, stamp->size);
        appendNumber(out, stamp->mtimeSeconds);
        appendNumber(out, stamp->mtimeNanoseconds);
    }
    appendNumber(out, entry.writtenHash);
    appendNumber(out, entry.mode);
    appendNumber(out, entry.owner);
    appendNumber(out, entry.group);
    appendNumber(out, entry.atimeSeconds);
    appendNumber(out, entry.atimeNanoseconds);
    appendEscaped(out, entry.path);
    out += '\t';
    appendNumber(out, entry.directoryDevice);
    // This last number gets no tab from appendNumber, so the hash covers the line exactly as the
    // decoder cuts it at its last tab.
    out += std::to_string(entry.directoryInode);
    const std::uint64_t hash = lineHash(out);
    out += '\t';
    out += std::to_string(hash);
    out += '\n';
    return out;
}

bool decodeUndoJournal(std::string_view text, UndoRunInfo &run, std::vector<UndoEntry> &entries)
{
    entries.clear();
    // A version 1 journal has no line hashes, so its entry lines are taken as they stand.
    const bool hashed = text.starts_with(magic);
    if (!hashed && !text.starts_with(magicBefore))
        return false;
    text.remove_prefix(magic.size());
    // Counts the old, new and directory lines read; until the count reaches 3, each line must be
    // the next of them.
    int headerLines = 0;
    // Only lines with their newline count: a torn last one was never relied on.
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(end + 1)) {
        std::string_view line = text.substr(0, end);
        if (headerLines == 3) {
            // A line that is not whole, or not what was written, is left out
            // alone: every whole one still undoes its file.
            const std::size_t tab = line.rfind('\t');
            std::uint64_t hash = 0;
            if (hashed && (tab == std::string_view::npos || !parse(line.substr(tab + 1), hash) ||
                           hash != lineHash(line.substr(0, tab))))
                continue;
            // Only version 2 lines lose their hash here; a version 1 line keeps its last field.
            if (hashed)
                line = line.substr(0, tab);
        }
        const std::vector<std::string_view> parts = fields(line);
        // Options are only ever switched on here, never reset, so whatever run held before the
        // call stays set. Names this code does not know are passed over.
        if (headerLines == 3 && parts.size() == 2 && parts[0] == "match") {
            for (std::string_view rest = parts[1]; !rest.empty();) {
                const std::size_t comma = rest.find(',');
                const std::string_view name = rest.substr(0, comma);
                run.options.regex = run.options.regex || name == "regex";
                run.options.wholeWord = run.options.wholeWord || name == "word";
                run.options.keepCase = run.options.keepCase || name == "keepcase";
                run.options.ignoreIndent = run.options.ignoreIndent || name == "indent";
                run.options.pairs = run.options.pairs || name == "pairs";
                rest =
                    comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
            continue;
        }
        if (headerLines < 3) {
            static constexpr std::string_view names[] = {"old", "new", "directory"};
            std::string *targets[] = {&run.oldText, &run.newText, &run.directory};
            // A header line that is out of place, has another field count or holds a bad escape
            // makes the text no journal at all.
            if (parts.size() != 2 || parts[0] != names[headerLines] ||
                !unescape(parts[1], *targets[headerLines]))
                return false;
            ++headerLines;
            continue;
        }
        // A line of an older version has no directory identity.
        if ((parts.size() != 20 && parts.size() != 22) || parts[0] != "file" ||
            parts[1].size() != 1)
            continue;
        UndoEntry entry;
        const char kept = parts[1][0];
        // Only the three KeptBy letters are accepted, so the cast below always yields one of its
        // values.
        if (kept != 'L' && kept != 'C' && kept != 'I')
            continue;
        entry.keptBy = static_cast<KeptBy>(kept);
        // Stamp fields start after the three leading ones: the original stamp takes fields 3 to 7
        // and the written stamp 8 to 12.
        std::size_t at = 3;
        bool ok = unescape(parts[2], entry.keptName);
        for (FileStamp *stamp : {&entry.original, &entry.written}) {
            ok = ok && parse(parts[at], stamp->device) && parse(parts[at + 1], stamp->inode) &&
                 parse(parts[at + 2], stamp->size) && parse(parts[at + 3], stamp->mtimeSeconds) &&
                 parse(parts[at + 4], stamp->mtimeNanoseconds);
            at += 5;
        }
        ok = ok && parse(parts[13], entry.writtenHash) && parse(parts[14], entry.mode) &&
             parse(parts[15], entry.owner) && parse(parts[16], entry.group) &&
             parse(parts[17], entry.atimeSeconds) && parse(parts[18], entry.atimeNanoseconds) &&
             unescape(parts[19], entry.path);
        // A 20-field line leaves the directory identity at 0 and 0.
        if (parts.size() == 22)
            ok = ok && parse(parts[20], entry.directoryDevice) &&
                 parse(parts[21], entry.directoryInode);
        // The kept name must be non-empty with no '/', and the path must not be empty; any other
        // entry is dropped.
        if (!ok || entry.keptName.empty() || entry.keptName.find('/') != std::string::npos ||
            entry.path.empty())
            continue;
        entries.push_back(std::move(entry));
    }
    // A journal whose header is cut short is rejected, and entries stays empty because no entry
    // line was reached.
    return headerLines == 3;
}

// Each word is xored into the state, multiplied by an odd constant, and then folded with its own
// high bits shifted down so that they also affect the low bits.
void ContentHash::mix(std::uint64_t word)
{
    m_state ^= word;
    m_state *= 0x100000001b3ull;
    m_state ^= m_state >> 29;
}

// Bytes are mixed 8 at a time however the calls split them. update("abc") then update("defghijk")
// fills the tail with abc, completes it with defgh, mixes that word and leaves ijk pending,
// exactly as one update("abcdefghijk") would.
void ContentHash::update(std::string_view bytes)
{
    m_size += bytes.size();
    while (!bytes.empty()) {
        // Fast path: with no partial word pending, whole words are read straight from the input.
        if (m_tailSize == 0 && bytes.size() >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data(), 8);
            mix(word);
            bytes.remove_prefix(8);
            continue;
        }
        const std::size_t take = std::min<std::size_t>(8 - m_tailSize, bytes.size());
        std::memcpy(m_tail + m_tailSize, bytes.data(), take);
        m_tailSize += take;
        bytes.remove_prefix(take);
        if (m_tailSize == 8) {
            std::uint64_t word;
            std::memcpy(&word, m_tail, 8);
            mix(word);
            m_tailSize = 0;
        }
    }
}

std::uint64_t ContentHash::value() const
{
    // value is const, so the tail and the length are mixed into a copy; more update calls may
    // follow, and a later value still covers every byte.
    ContentHash copy = *this;
    std::uint64_t word = 0;
    std::memcpy(&word, copy.m_tail, copy.m_tailSize);
    // The pending tail, padded with zero bytes, is mixed with its length in the top byte, and then
    // the total length is mixed, so "ab" and "ab" followed by a zero byte give different results.
    copy.mix(word ^ (static_cast<std::uint64_t>(copy.m_tailSize) << 56));
    copy.mix(copy.m_size);
    return copy.m_state;
}

} // namespace engine
