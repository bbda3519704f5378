#include "engine/text/line_replacer.h"

namespace engine {

namespace {

constexpr std::size_t npos = std::string_view::npos;

} // namespace

LineReplacer::LineReplacer(std::string_view oldText, std::string_view newText)
    : m_oldText(oldText)
    , m_newText(newText)
    , m_ownFinder(std::in_place, oldText, false)
    , m_finder(&*m_ownFinder)
    , m_searchable(!oldText.empty() && oldText.find('\r') == npos)
    , m_sameText(oldText == newText)
{
}

LineReplacer::LineReplacer(const Finder &finder, std::string_view newText)
    : m_oldText(finder.needle())
    , m_newText(newText)
    , m_finder(&finder)
    , m_searchable(!m_oldText.empty() && m_oldText.find('\r') == npos)
    , m_sameText(m_oldText == newText)
{
}

// The next occurrence that lies within a line. Since oldText holds no CR, an
// occurrence can only leave its line by starting at the LF of a CR LF, which
// may be the first byte of text when the CR was taken before.
std::size_t LineReplacer::nextOccurrence(std::string_view text, std::size_t from) const
{
    std::size_t at = m_finder->find(text, from);
    while (at != npos && text[at] == '\n' && (at > 0 ? text[at - 1] == '\r' : m_afterCr))
        at = m_finder->find(text, at + 1);
    return at;
}

// One pass over the text instead of line by line: only occurrences change,
// every line end (CR LF, LF, a lone CR, none at the end) comes out as it went
// in. Output is produced only from the first difference on, which keeps
// unchanged text free of any copy. What the next bytes may still change is
// left: the last oldText.size() - 1 bytes, where an occurrence may begin. An
// occurrence that lies wholly in text is final even so, since matches are
// taken left to right: any earlier one would lie in text too.
std::size_t LineReplacer::take(std::string_view text, bool last, std::string &out,
                               LineReplacement &result, std::size_t outLimit)
{
    result = LineReplacement();
    const std::size_t size = text.size();
    std::size_t copied = 0; // text before this is in out already
    const auto copyUpTo = [&](std::size_t end) {
        if (!result.changed) {
            out.reserve(out.size() + size + size / 16 + 2);
            result.changed = true;
        }
        out.append(text.data() + copied, end - copied);
        copied = end;
    };

    // The search resumes at from, behind the last occurrence. Until the text
    // ends, an occurrence that starts at stillOpen or later may run on into
    // bytes not here yet, so the bytes from there wait for the next call.
    std::size_t from = 0;
    std::size_t stillOpen = size;
    if (!last && m_searchable)
        stillOpen = size >= m_oldText.size() ? size - m_oldText.size() + 1 : 0;

    std::size_t occurrence = m_searchable ? nextOccurrence(text, 0) : npos;
    // Stops right behind the change that filled out: every occurrence
    // counted lies before that point, every byte after it is left.
    bool stopped = false;
    while (occurrence != npos && occurrence < stillOpen && !stopped) {
        ++result.hits;
        from = occurrence + m_oldText.size();
        if (!m_sameText) {
            copyUpTo(occurrence);
            out.append(m_newText);
            copied = from;
            stopped = out.size() >= outLimit && copied < size;
        }
        occurrence = nextOccurrence(text, from);
    }

    std::size_t taken = size;
    if (stopped)
        taken = copied;
    else if (!last)
        taken = std::max(from, stillOpen);
    if (result.changed)
        copyUpTo(taken);
    if (taken > 0)
        m_afterCr = text[taken - 1] == '\r';
    return taken;
}

LineReplacement replaceLinesWhenChanged(std::string_view input, std::string_view oldText,
                                        std::string_view newText, std::string &out)
{
    LineReplacement result;
    LineReplacer(oldText, newText).take(input, true, out, result);
    return result;
}

std::int64_t ReplaceLines(std::string_view input, std::string_view oldText,
                          std::string_view newText, std::string &out)
{
    const LineReplacement result = replaceLinesWhenChanged(input, oldText, newText, out);
    if (!result.changed)
        out.append(input);
    return result.hits;
}

} // namespace engine
