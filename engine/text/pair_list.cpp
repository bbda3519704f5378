/*
 * Reads a list of text pairs from a TSV or CSV file into a PairList, with a note for each line it
 * rejects or questions. ListReader drops a leading byte order mark and records every line that
 * fails its text check. It then reads records and adds each valid pair with its first line, so
 * pairs and lines stay parallel. dropRepeats then removes later pairs whose old text is already
 * listed, and warnOfHeldTexts warns of old texts inside other pairs' texts. pairListCsv writes
 * pairs back in the CSV form the reader takes.
 */
#include "engine/text/pair_list.h"

#include "engine/text/ascii.h"
#include "engine/text/encoding.h"
#include "engine/text/letter_case.h"

#include <algorithm>
#include <unordered_map>

namespace engine {

namespace pairListText {

std::string onLine(std::int64_t line, std::string_view what)
{
    return "line " + std::to_string(line) + ": " + std::string(what);
}

std::string quoted(std::string_view text)
{
    // Characters are counted by lead bytes, skipping UTF-8 continuation bytes, and cut marks where
    // the 40th starts. A text of 40 characters or fewer is shown whole, a longer one as its first
    // 39 followed by ...; 50 ASCII letters give cut 39 and return at index 40.
    constexpr std::size_t most = 40;
    std::size_t characters = 0;
    std::size_t cut = text.size();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        if (++characters == most) {
            cut = at;
        } else if (characters > most) {
            return "\"" + std::string(text.substr(0, cut)) + "...\"";
        }
    }
    return "\"" + std::string(text) + "\"";
}

std::string alreadyReplaced(std::string_view oldText, std::int64_t firstLine)
{
    return quoted(oldText) + " is already replaced on line " + std::to_string(firstLine) +
           " by another text";
}

std::string samePair(std::int64_t firstLine)
{
    return "the same pair as on line " + std::to_string(firstLine) + ", read once";
}

std::string newTextHolds(std::string_view oldText, std::int64_t line)
{
    return "its new text holds " + quoted(oldText) + " (line " + std::to_string(line) +
           "), which one pass does not replace again";
}

std::string oldTextHolds(std::string_view oldText, std::int64_t line)
{
    return "its old text holds " + quoted(oldText) + " (line " + std::to_string(line) +
           "): the longer wins where both match";
}

} // namespace pairListText

PairListFormat pairListFormatFor(std::string_view fileName)
{
    // Only a name that asciiLowered turns into one ending in .csv reads as CSV; every other name,
    // an empty one included, reads as TSV.
    return asciiLowered(fileName).ends_with(".csv") ? PairListFormat::Csv : PairListFormat::Tsv;
}

namespace {

namespace text = pairListText;

// Dropped before anything else, so neither line numbering nor the first field sees it.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// A record as read: its fields, its first and last line.
struct Record
{
    std::vector<std::string> fields;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// Fills the PairList it is given and views the bytes, so both must outlive it. readTsv or readCsv
// is called once, after the constructor has marked the invalid lines they consult.
class ListReader
{
public:
    ListReader(std::string_view bytes, PairList &list)
        : m_bytes(bytes)
        , m_list(list)
    {
        if (m_bytes.starts_with(byteOrderMark))
            m_bytes.remove_prefix(byteOrderMark.size());
        markInvalidLines();
    }

    void readTsv()
    {
        // Lines end at LF with a CR before it dropped, numbered as markInvalidLines numbers them.
        // Blank lines, lines starting with # and invalid lines are passed over silently; any other
        // line needs exactly one tab.
        std::int64_t line = 0;
        for (std::size_t at = 0; at < m_bytes.size();) {
            ++line;
            std::size_t end = m_bytes.find('\n', at);
            if (end == std::string_view::npos)
                end = m_bytes.size();
            std::string_view content = m_bytes.substr(at, end - at);
            at = end + 1;
            if (content.ends_with('\r'))
                content.remove_suffix(1);
            if (content.empty() || content.front() == '#' || invalid(line, line))
                continue;
            const std::size_t tab = content.find('\t');
            if (tab == std::string_view::npos) {
                error(line, text::noTab);
                continue;
            }
            if (content.find('\t', tab + 1) != std::string_view::npos) {
                error(line, text::manyTabs);
                continue;
            }
            add(Record{{std::string(content.substr(0, tab)), std::string(content.substr(tab + 1))},
                       line,
                       line});
        }
    }

    void readCsv()
    {
        // Lines are counted by the line ends lineEndAt finds and by LFs inside quoted fields.
        // Unlike TSV, a line starting with # is a record here.
        m_line = 1;
        m_at = 0;
        while (m_at < m_bytes.size()) {
            // A line end where a record would start is a blank line, skipped rather than read as a
            // record of one empty field.
            if (const std::size_t end = lineEndAt(m_at)) {
                m_at += end;
                ++m_line;
                continue;
            }
            Record record;
            record.first = m_line;
            Field read = Field::Read;
            for (;;) {
                std::string field;
                read = readField(field);
                if (read != Field::Read)
                    break;
                record.fields.push_back(std::move(field));
                if (m_at < m_bytes.size() && m_bytes[m_at] == ',') {
                    ++m_at;
                    continue;
                }
                record.last = m_line;
                if (m_at < m_bytes.size()) {
                    m_at += lineEndAt(m_at);
                    ++m_line;
                }
                break;
            }
            if (read == Field::Unclosed)
                return;
            // A malformed record has its error already named and its line skipped. A record
            // touching an invalid line is dropped with no further error beyond notUtf8.
            if (read == Field::Malformed || invalid(record.first, record.last))
                continue;
            if (record.fields.size() != 2) {
                error(record.first, text::notTwoFields);
                continue;
            }
            add(std::move(record));
        }
    }

private:
    enum class Field { Read, Malformed, Unclosed };

    // How long the line end at from is: LF, CR LF, or a CR that ends the
    // file; 0 for no line end.
    std::size_t lineEndAt(std::size_t from) const
    {
        // A CR LF gives 2. A lone CR inside the file gives 0, so readField keeps it as content and
        // add then rejects the field.
        if (from >= m_bytes.size())
            return 0;
        if (m_bytes[from] == '\n')
            return 1;
        if (m_bytes[from] != '\r')
            return 0;
        if (from + 1 == m_bytes.size())
            return 1;
        return m_bytes[from + 1] == '\n' ? 2 : 0;
    }

    // A malformed record: its line is passed over up to the next LF.
    void skipLine()
    {
        const std::size_t lf = m_bytes.find('\n', m_at);
        m_at = lf == std::string_view::npos ? m_bytes.size() : lf + 1;
        ++m_line;
    }

    // The CSV field at m_at, m_at moved to what follows it: a comma, a line
    // end or the end. A malformed field's line is named and passed over; a
    // quote never closed takes the rest of the file.
    Field readField(std::string &field)
    {
        const std::size_t size = m_bytes.size();
        if (m_at >= size || m_bytes[m_at] != '"') {
            for (; m_at < size && m_bytes[m_at] != ',' && lineEndAt(m_at) == 0; ++m_at) {
                if (m_bytes[m_at] == '"') {
                    error(m_line, text::strayQuote);
                    skipLine();
                    return Field::Malformed;
                }
                field += m_bytes[m_at];
            }
            return Field::Read;
        }
        const std::int64_t quoteLine = m_line;
        // Inside quotes every byte, line breaks included, is content, and a doubled quote stands
        // for one. Each LF advances m_line so later errors name the right line.
        for (++m_at; m_at < size; ++m_at) {
            const char c = m_bytes[m_at];
            if (c != '"') {
                m_line += c == '\n';
                field += c;
            } else if (m_at + 1 < size && m_bytes[m_at + 1] == '"') {
                field += '"';
                ++m_at;
            } else {
                ++m_at;
                if (m_at < size && m_bytes[m_at] != ',' && lineEndAt(m_at) == 0) {
                    error(m_line, text::afterQuote);
                    skipLine();
                    return Field::Malformed;
                }
                return Field::Read;
            }
        }
        error(quoteLine, text::openQuote);
        return Field::Unclosed;
    }

    void error(std::int64_t line, std::string_view what)
    {
        m_list.errors.push_back({line, text::onLine(line, what)});
    }

    // Every line with bytes that are not UTF-8 is named once, whatever it
    // holds; the pairs on it are not read.
    void markInvalidLines()
    {
        std::int64_t line = 0;
        for (std::size_t at = 0; at < m_bytes.size();) {
            ++line;
            std::size_t end = m_bytes.find('\n', at);
            if (end == std::string_view::npos)
                end = m_bytes.size();
            const std::string_view content = m_bytes.substr(at, end - at);
            // Lines are cut at LF as readTsv cuts them, and a line passes when isAscii or
            // isTypedText accepts it. Visiting lines in order keeps m_invalid ascending for
            // invalid's binary search.
            if (!isAscii(content) && !isTypedText(content)) {
                m_invalid.push_back(line);
                error(line, text::notUtf8);
            }
            at = end + 1;
        }
    }

    bool invalid(std::int64_t first, std::int64_t last) const
    {
        const auto at = std::lower_bound(m_invalid.begin(), m_invalid.end(), first);
        return at != m_invalid.end() && *at <= last;
    }

    void add(Record record)
    {
        std::string &oldText = record.fields[0];
        std::string &newText = record.fields[1];
        // Quoted CSV fields can carry CR or LF, and a TSV field can carry an inner CR; both are
        // rejected here. An empty new text is accepted.
        if (oldText.find_first_of("\r\n") != std::string::npos ||
            newText.find_first_of("\r\n") != std::string::npos) {
            error(record.first, text::lineBreak);
            return;
        }
        if (oldText.empty()) {
            error(record.first, text::emptyOld);
            return;
        }
        m_list.pairs.push_back({std::move(oldText), std::move(newText)});
        m_list.lines.push_back(record.first);
    }

    std::string_view m_bytes;
    PairList &m_list;
    // Where the CSV reader is, and on which line.
    std::size_t m_at = 0;
    std::int64_t m_line = 0;
    std::vector<std::int64_t> m_invalid; // lines, ascending
};

// Drops the later of two pairs with the same old text (the same folded,
// under Keep Case): an error when it has another new text.
void dropRepeats(PairList &list, const MatchOptions &options)
{
    std::unordered_map<std::string, std::size_t> first;
    std::size_t kept = 0;
    std::string key;
    for (std::size_t k = 0; k < list.pairs.size(); ++k) {
        TextPair &pair = list.pairs[k];
        const std::int64_t line = list.lines[k];
        if (options.keepCase)
            foldedText(pair.oldText, key);
        else
            key = pair.oldText;
        const auto [at, added] = first.try_emplace(key, kept);
        if (!added) {
            const std::size_t earlier = at->second;
            const std::int64_t earlierLine = list.lines[earlier];
            if (list.pairs[earlier].newText == pair.newText)
                list.warnings.push_back({line, text::onLine(line, text::samePair(earlierLine))});
            else
                list.errors.push_back(
                    {line, text::onLine(line, text::alreadyReplaced(pair.oldText, earlierLine))});
            continue;
        }
        if (kept != k) {
            list.pairs[kept] = std::move(pair);
            list.lines[kept] = line;
        }
        ++kept;
    }
    list.pairs.resize(kept);
    list.lines.resize(kept);
}

// The old texts inside other texts, found by the list's own matcher in one
// scan of each text: at most one warning of each kind a pair.
void warnOfHeldTexts(PairList &list, const MatchOptions &options)
{
    // Old texts are matched literally here, with wholeWord and keepCase as given. A list that does
    // not compile gets no warnings.
    MatchOptions matching = options;
    matching.regex = false;
    std::string error;
    const std::shared_ptr<const PairsMatcher> matcher =
        PairsMatcher::compile(list.pairs, matching, error);
    if (!matcher)
        return;
    const auto heldIn = [&](std::string_view held, std::size_t self) {
        // pairs.size() stands for none. The text's own pair is skipped, and the callback returns
        // false at the first other pair, which is the one named.
        std::size_t found = list.pairs.size();
        matcher->forEachOccurrence(held, [&](std::size_t pair, std::size_t, std::size_t) {
            if (pair == self)
                return true;
            found = pair;
            return false;
        });
        return found;
    };
    for (std::size_t k = 0; k < list.pairs.size(); ++k) {
        const std::int64_t line = list.lines[k];
        const std::size_t inOld = heldIn(list.pairs[k].oldText, k);
        if (inOld < list.pairs.size()) {
            list.warnings.push_back(
                {line, text::onLine(line, text::oldTextHolds(list.pairs[inOld].oldText,
                                                             list.lines[inOld]))});
        }
        const std::size_t inNew = heldIn(list.pairs[k].newText, k);
        if (inNew < list.pairs.size()) {
            list.warnings.push_back(
                {line, text::onLine(line, text::newTextHolds(list.pairs[inNew].oldText,
                                                             list.lines[inNew]))});
        }
    }
}

} // namespace

PairList readPairList(std::string_view bytes, PairListFormat format, const MatchOptions &options)
{
    PairList list;
    ListReader reader(bytes, list);
    if (format == PairListFormat::Csv)
        reader.readCsv();
    else
        reader.readTsv();
    dropRepeats(list, options);
    warnOfHeldTexts(list, options);
    const auto byLine = [](const PairListNote &a, const PairListNote &b) {
        return a.line < b.line;
    };
    // Notes come from separate passes; the stable sort merges them by line and keeps their order
    // within a line.
    std::stable_sort(list.errors.begin(), list.errors.end(), byLine);
    std::stable_sort(list.warnings.begin(), list.warnings.end(), byLine);
    return list;
}

std::string pairListCsv(const std::vector<TextPair> &pairs)
{
    std::string csv;
    // Every field is quoted and each quote doubled, so say "hi" becomes "say ""hi"""; records end
    // in CR LF, which readCsv takes right after a closing quote.
    const auto field = [&csv](std::string_view text) {
        csv += '"';
        for (const char c : text) {
            if (c == '"')
                csv += '"';
            csv += c;
        }
        csv += '"';
    };
    for (const TextPair &pair : pairs) {
        field(pair.oldText);
        csv += ',';
        field(pair.newText);
        csv += "\r\n";
    }
    return csv;
}

std::string listNamed(std::string_view csv)
{
    // Counts only pairs kept after reading: one gives "a list of 1 pair", none "a list of 0
    // pairs".
    const std::size_t count = readPairList(csv, PairListFormat::Csv).pairs.size();
    return "a list of " + std::to_string(count) + (count == 1 ? " pair" : " pairs");
}

} // namespace engine
