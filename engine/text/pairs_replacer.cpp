#include "engine/text/pairs_replacer.h"

#include "engine/text/encoding.h"
#include "engine/text/letter_case.h"

#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace engine {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isUtf8(std::string_view text)
{
    return isAscii(text) || isTypedText(text);
}

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// How many bytes the full rows of transitions may take: enough for every
// state of a list of a few thousand words; a larger list keeps the states
// nearest the root in rows, which is where ordinary text spends its time.
constexpr std::size_t rowBudget = 8u << 20;

} // namespace

// The states nearest the root (the first ones breadth first) have a row of
// transitions each, over the byte classes; the others have their own edges
// and fall back on their failure link. A state is named in transitions by
// its code: a row's offset (the state's number times the row width, a
// power of two), or for a state without a row, a number after the last
// row; the top bit marks a state at which some old text ends, so that the
// scan's common step is a load and one comparison.
struct PairsMatcher::Automaton
{
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    static constexpr std::uint32_t output = 0x80000000;

    struct State
    {
        std::uint32_t fail = 0; // code, without the output bit
        // The pair whose old text is this state's text, or none.
        std::uint32_t pair = none;
        // The next state on the failure chain at which an old text ends.
        std::uint32_t dict = none;
        // Length of the state's text: bytes, or with folding characters.
        std::uint32_t length = 0;
        // Length of its longest suffix that a longer old text may continue:
        // a match cannot start before that many units back.
        std::uint32_t live = 0;
    };

    bool fold = false;
    unsigned shift = 0;
    std::uint32_t denseStates = 0;
    std::uint32_t denseEnd = 0; // first code that is no dense state's
    std::uint32_t longest = 0;  // of the old texts, in units
    std::array<std::uint16_t, 256> classOf{};
    // With folding: the class of each ASCII byte folded.
    std::array<std::uint16_t, 128> foldedClassOf{};
    // Bytes of a text that leave the root where it is; with folding, ASCII
    // alone.
    std::array<bool, 256> staysAtRoot{};
    // The bytes that leave it, when there are three at most (as for a list
    // of paths that all begin with /), repeated to fill; with folding, every
    // byte beyond ASCII leaves it too.
    std::array<unsigned char, 3> leaving{};
    bool fewLeaving = false;
    std::vector<std::uint32_t> rows;
    std::vector<State> states;
    // The edges of the states beyond the rows: those of state s are
    // [edgeBegin[s - denseStates], edgeBegin[s - denseStates + 1]).
    std::vector<std::uint32_t> edgeBegin;
    std::vector<std::uint16_t> edgeClass;
    std::vector<std::uint32_t> edgeCode;

    std::uint32_t index(std::uint32_t code) const
    {
        code &= ~output;
        return code < denseEnd ? code >> shift : denseStates + (code - denseEnd);
    }

    std::uint32_t codeOf(std::uint32_t state) const
    {
        return state < denseStates ? state << shift : denseEnd + (state - denseStates);
    }

    std::uint32_t firstOutput(std::uint32_t state) const
    {
        return states[state].pair != none ? state : states[state].dict;
    }

    std::uint32_t step(std::uint32_t code, std::uint16_t byteClass) const
    {
        code &= ~output;
        while (code >= denseEnd) {
            const std::uint32_t sparse = code - denseEnd;
            const std::uint32_t end = edgeBegin[sparse + 1];
            for (std::uint32_t e = edgeBegin[sparse]; e < end; ++e) {
                if (edgeClass[e] == byteClass)
                    return edgeCode[e];
            }
            code = states[denseStates + sparse].fail;
        }
        return rows[code + byteClass];
    }

    void build(const std::vector<std::string> &keys, bool folding);
    std::size_t skipAtRoot(const unsigned char *bytes, std::size_t at, std::size_t size) const;
};

void PairsMatcher::Automaton::build(const std::vector<std::string> &keys, bool folding)
{
    fold = folding;
    // The trie, in insertion order.
    struct Node
    {
        std::vector<std::pair<unsigned char, std::uint32_t>> children;
        std::uint32_t pair = none;
        std::uint32_t length = 0;
    };
    std::vector<Node> trie(1);
    std::array<bool, 256> used{};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::uint32_t node = 0;
        for (const char c : keys[k]) {
            const auto b = static_cast<unsigned char>(c);
            used[b] = true;
            auto &children = trie[node].children;
            const auto at = std::find_if(children.begin(), children.end(),
                                         [b](const auto &edge) { return edge.first == b; });
            if (at != children.end()) {
                node = at->second;
                continue;
            }
            const std::uint32_t length = trie[node].length + (folding && isContinuation(b) ? 0 : 1);
            const auto child = static_cast<std::uint32_t>(trie.size());
            trie[node].children.emplace_back(b, child);
            trie.push_back(Node{{}, none, length});
            node = child;
        }
        // The first pair of an old text wins; later ones never match.
        if (trie[node].pair == none)
            trie[node].pair = static_cast<std::uint32_t>(k);
        longest = std::max(longest, trie[node].length);
    }

    std::uint16_t classes = 1; // 0: a byte no old text holds
    for (std::size_t b = 0; b < 256; ++b) {
        if (used[b])
            classOf[b] = classes++;
    }
    shift = static_cast<unsigned>(std::bit_width(static_cast<unsigned>(classes - 1)));
    const std::uint32_t width = 1u << shift;

    // Built breadth first, so that every failure link points back; the
    // rows go to the states nearest the root.
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> number(trie.size());
    order.reserve(trie.size());
    order.push_back(0);
    for (std::size_t at = 0; at < order.size(); ++at) {
        number[order[at]] = static_cast<std::uint32_t>(at);
        for (const auto &[b, child] : trie[order[at]].children)
            order.push_back(child);
    }
    const auto count = static_cast<std::uint32_t>(order.size());
    denseStates = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(rowBudget / (width * sizeof(std::uint32_t)), 1, count));
    denseEnd = denseStates << shift;
    // The rows in depth-first order: a text that follows an old text reads
    // rows that lie together, which a large list's scan waits on the memory
    // for far less than rows level by level.
    std::vector<std::uint32_t> pending{0};
    for (std::uint32_t next = 0; !pending.empty();) {
        const std::uint32_t node = pending.back();
        pending.pop_back();
        number[node] = next++;
        const auto &children = trie[node].children;
        for (auto at = children.rbegin(); at != children.rend(); ++at) {
            if (number[at->second] < denseStates)
                pending.push_back(at->second);
        }
    }
    rows.assign(static_cast<std::size_t>(denseStates) << shift, 0);
    states.assign(count, State());
    edgeBegin.assign(count - denseStates + 1, 0);

    const auto flagged = [this](std::uint32_t state) {
        return codeOf(state) | (firstOutput(state) != none ? output : 0);
    };
    struct Child
    {
        std::uint16_t byteClass;
        std::uint32_t state;
        std::uint32_t node;
        bool operator<(const Child &other) const { return byteClass < other.byteClass; }
    };
    std::vector<Child> children;
    for (const std::uint32_t at : order) {
        const std::uint32_t s = number[at];
        const Node &node = trie[at];
        children.clear();
        for (const auto &[b, child] : node.children)
            children.push_back({classOf[b], number[child], child});
        std::sort(children.begin(), children.end());
        // The children's links go through states already complete: the
        // failure target of a child is no deeper than this state.
        for (const Child &child : children) {
            State &state = states[child.state];
            state.fail = s == 0 ? 0 : step(states[s].fail, child.byteClass) & ~output;
            const std::uint32_t target = index(state.fail);
            const Node &childNode = trie[child.node];
            state.dict = firstOutput(target);
            state.pair = childNode.pair;
            state.length = childNode.length;
            state.live = childNode.children.empty() ? states[target].live : state.length;
        }
        if (s < denseStates) {
            std::uint32_t *row = rows.data() + (static_cast<std::size_t>(s) << shift);
            if (s != 0)
                std::memcpy(row, rows.data() + states[s].fail, width * sizeof(std::uint32_t));
            for (const Child &child : children)
                row[child.byteClass] = flagged(child.state);
        } else {
            for (const Child &child : children) {
                edgeClass.push_back(child.byteClass);
                edgeCode.push_back(flagged(child.state));
            }
            edgeBegin[s - denseStates + 1] = static_cast<std::uint32_t>(edgeClass.size());
        }
    }

    const auto foldAscii = [folding](std::size_t b) {
        return folding && b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
    };
    for (std::size_t b = 0; b < foldedClassOf.size(); ++b)
        foldedClassOf[b] = classOf[foldAscii(b)];
    for (std::size_t b = 0; b < 256; ++b) {
        staysAtRoot[b] = (!folding || b < 0x80) && step(0, classOf[foldAscii(b)]) == 0;
    }
    std::size_t leavers = 0;
    for (std::size_t b = 0; b < (folding ? 0x80 : 256); ++b) {
        if (!staysAtRoot[b] && leavers++ < leaving.size())
            leaving[leavers - 1] = static_cast<unsigned char>(b);
    }
    fewLeaving = leavers > 0 && leavers <= leaving.size();
    for (std::size_t k = leavers; fewLeaving && k < leaving.size(); ++k)
        leaving[k] = leaving[0];
}

// The first byte from at on that leaves the root, or size. Sixteen bytes at
// a time where few bytes do; else one at a time, a table lookup each.
std::size_t PairsMatcher::Automaton::skipAtRoot(const unsigned char *bytes, std::size_t at,
                                                std::size_t size) const
{
#if defined(__SSE2__)
    if (fewLeaving) {
        const __m128i first = _mm_set1_epi8(static_cast<char>(leaving[0]));
        const __m128i second = _mm_set1_epi8(static_cast<char>(leaving[1]));
        const __m128i third = _mm_set1_epi8(static_cast<char>(leaving[2]));
        for (; at + 16 <= size; at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
            const __m128i equal = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(block, second)),
                _mm_cmpeq_epi8(block, third));
            // The high bit of each byte is that of a byte beyond ASCII.
            auto found = static_cast<unsigned>(_mm_movemask_epi8(equal));
            if (fold)
                found |= static_cast<unsigned>(_mm_movemask_epi8(block));
            if (found != 0)
                return at + static_cast<std::size_t>(std::countr_zero(found));
        }
    }
#endif
    while (at < size && staysAtRoot[bytes[at]])
        ++at;
    return at;
}

// The matching state of one text: where the scan is, and with folding the
// offsets in the text of the characters it passed since it left the root.
class PairScan
{
public:
    struct Match
    {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::uint32_t pair = 0;
    };

    explicit PairScan(const PairsMatcher &matcher)
        : m_matcher(matcher)
        , m_automaton(*matcher.m_automaton)
    {
        if (m_automaton.fold) {
            m_starts.resize(std::bit_ceil(std::size_t{m_automaton.longest} + 1));
            m_mask = m_starts.size() - 1;
        }
    }

    // The first match of the one-pass rule at from or after in text, the
    // automaton starting at its root at from: true with it in match, once
    // no byte still to come can change it. Else false, with in open where
    // the bytes begin that the next call must see again (text.size() when
    // last, as nothing follows). before holds the bytes that precede
    // text, for a match at its start under Whole Word.
    bool next(std::string_view text, std::size_t from, bool last, std::string_view before,
              Match &match, std::size_t &open)
    {
        if (m_automaton.fold)
            return scan<true>(text, from, last, before, match, open);
        return scan<false>(text, from, last, before, match, open);
    }

    // The replacement of a match: the new text, under Keep Case shaped
    // after the text it replaces.
    std::string_view replacement(std::string_view matched, std::uint32_t pair) const
    {
        const PairsMatcher &m = m_matcher;
        if (m.m_options.keepCase) {
            switch (letterShapeOf(matched)) {
            case LetterShape::Lower:
                return m.m_lower[pair];
            case LetterShape::Upper:
                return m.m_upper[pair];
            case LetterShape::Capitalised:
                return m.m_capitalised[pair];
            case LetterShape::Other:
                break;
            }
        }
        return m.m_pairs[pair].newText;
    }

    // Whether the character that ends at at (in before, then text) is a
    // word character: not when the bytes there end no valid UTF-8.
    static bool wordBefore(std::string_view text, std::size_t at, std::string_view before)
    {
        std::array<unsigned char, 4> tail{};
        std::size_t size = 0;
        for (std::size_t k = std::min<std::size_t>(at, 4); k > 0; --k)
            tail[size++] = static_cast<unsigned char>(text[at - k]);
        if (size < 4) {
            const std::size_t more = std::min(4 - size, before.size());
            std::memmove(tail.data() + more, tail.data(), size);
            for (std::size_t k = 0; k < more; ++k)
                tail[k] = static_cast<unsigned char>(before[before.size() - more + k]);
            size += more;
        }
        if (size == 0)
            return false;
        if (tail[size - 1] < 0x80)
            return isWordCharacter(tail[size - 1]);
        std::size_t lead = size - 1;
        while (lead > 0 && isContinuation(tail[lead]))
            --lead;
        auto at32 = static_cast<std::int32_t>(lead);
        UChar32 c = 0;
        U8_NEXT(tail.data(), at32, static_cast<std::int32_t>(size), c);
        return c >= 0 && static_cast<std::size_t>(at32) == size &&
               isWordCharacter(static_cast<char32_t>(c));
    }

    // Whether the character that starts at at in text is a word character:
    // 1, 0, or -1 when the text may still go on and the bytes there are
    // not enough to say.
    static int wordAfter(std::string_view text, std::size_t at, bool last)
    {
        if (at == text.size())
            return last ? 0 : -1;
        const auto b = static_cast<unsigned char>(text[at]);
        if (b < 0x80)
            return isWordCharacter(b) ? 1 : 0;
        bool cut = false;
        const UChar32 c = characterAt(text, at, cut);
        if (c < 0)
            return cut && !last ? -1 : 0;
        return isWordCharacter(static_cast<char32_t>(c)) ? 1 : 0;
    }

    // Calls found for every occurrence, overlapping, of every old text.
    template <typename Found> void occurrences(std::string_view text, Found &&found)
    {
        const PairsMatcher::Automaton &a = m_automaton;
        const bool wholeWord = m_matcher.m_options.wholeWord;
        std::uint32_t code = 0;
        std::size_t units = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t unitStart = at;
            advance(text, at, true, code);
            if (a.fold)
                m_starts[units++ & m_mask] = unitStart;
            // Under Whole Word, none of the old texts that end inside a word
            // counts: their chain is not walked.
            if (!(code & PairsMatcher::Automaton::output) ||
                (wholeWord && wordAfter(text, at, true) != 0))
                continue;
            for (std::uint32_t t = a.firstOutput(a.index(code)); t != a.none;
                 t = a.states[t].dict) {
                const std::uint32_t length = a.states[t].length;
                const std::size_t begin =
                    a.fold ? m_starts[(units - length) & m_mask] : at - length;
                if (wholeWord && wordBefore(text, begin, {}))
                    continue;
                if (!found(a.states[t].pair, begin, at))
                    return;
            }
        }
    }

private:
    // The character that starts at at, at moved past it; negative for bytes
    // that are no valid UTF-8, at then past them, and cut set when they
    // run to the end of text.
    static UChar32 characterAt(std::string_view text, std::size_t &at, bool &cut)
    {
        const std::size_t rest = std::min<std::size_t>(text.size() - at, U8_MAX_LENGTH);
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data() + at);
        std::int32_t length = 0;
        UChar32 c = 0;
        U8_NEXT(bytes, length, static_cast<std::int32_t>(rest), c);
        at += static_cast<std::size_t>(length);
        cut = c < 0 && at == text.size();
        return c;
    }

    // Reads the unit at at (a byte, or with folding a character or a run of
    // bytes that is no valid UTF-8) into the automaton and moves at past it.
    // False, with nothing read, where a character is cut off by the end of
    // a text that goes on.
    bool advance(std::string_view text, std::size_t &at, bool last, std::uint32_t &code) const
    {
        const PairsMatcher::Automaton &a = m_automaton;
        const auto b = static_cast<unsigned char>(text[at]);
        if (!a.fold) {
            code = a.step(code, a.classOf[b]);
            ++at;
            return true;
        }
        if (b < 0x80) {
            code = a.step(code, a.foldedClassOf[b]);
            ++at;
            return true;
        }
        std::size_t next = at;
        bool cut = false;
        const UChar32 c = characterAt(text, next, cut);
        if (c < 0) {
            if (cut && !last)
                return false;
            // No match holds or spans bytes that are not UTF-8.
            code = 0;
            at = next;
            return true;
        }
        std::array<std::uint8_t, U8_MAX_LENGTH> folded{};
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(folded.data(), length, static_cast<UChar32>(foldedCharacter(c)));
        for (std::int32_t k = 0; k < length; ++k)
            code = a.step(code, a.classOf[folded[k]]);
        at = next;
        return true;
    }

    template <bool Fold>
    bool scan(std::string_view text, std::size_t from, bool last, std::string_view before,
              Match &match, std::size_t &open)
    {
        using Automaton = PairsMatcher::Automaton;
        const Automaton &a = m_automaton;
        const bool wholeWord = m_matcher.m_options.wholeWord;
        const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
        const std::size_t size = text.size();
        const std::uint32_t *rows = a.rows.data();
        const std::uint32_t plain = a.denseEnd;

        std::size_t at = from; // behind the last unit read
        std::uint32_t code = 0;
        std::size_t units = 0; // with folding: read since the root was left
        bool found = false;
        // The earliest match that some later byte may still decide to
        // beat (Whole Word, a match ending where the text stops for now).
        std::size_t undecided = npos;
        const auto beginOf = [&](std::uint32_t length) {
            if constexpr (Fold)
                return length == 0 ? at : m_starts[(units - length) & m_mask];
            else
                return at - length;
        };
        // Where a match may still begin, in the state the scan is in.
        const auto stillOpen = [&] {
            return std::min(beginOf(a.states[a.index(code)].live), undecided);
        };
        const auto finish = [&] {
            if (found && last) {
                return true;
            }
            open = last ? size : std::min(stillOpen(), found ? match.begin : npos);
            return false;
        };

        for (;;) {
            // Plain stretches, no match in hand and no old text ending, go
            // through the rows alone; fresh: they stopped at a state that
            // needs a look.
            bool fresh = false;
            if (!found && code < plain) {
                while (at < size) {
                    if (code == 0) {
                        at = a.skipAtRoot(bytes, at, size);
                        units = 0;
                        if (at == size)
                            break;
                    }
                    const unsigned char b = bytes[at];
                    if constexpr (Fold) {
                        // ASCII folds byte for byte; beyond it, characters
                        // are read one by one below.
                        if (b >= 0x80)
                            break;
                        m_starts[units++ & m_mask] = at;
                        code = rows[code + a.foldedClassOf[b]];
                    } else {
                        code = rows[code + a.classOf[b]];
                    }
                    ++at;
                    if (code >= plain) {
                        fresh = true;
                        break;
                    }
                }
                if (!fresh && at == size)
                    return finish();
            }
            if (!fresh) {
                if (at == size)
                    return finish();
                if constexpr (Fold) {
                    const std::size_t unitStart = at;
                    if (!advance(text, at, last, code))
                        return finish();
                    m_starts[units++ & m_mask] = unitStart;
                    if (code == 0)
                        units = 0;
                } else {
                    code = a.step(code, a.classOf[bytes[at++]]);
                }
            }

            if (code & Automaton::output) {
                int after = 0;
                if (wholeWord)
                    after = wordAfter(text, at, last);
                for (std::uint32_t t = a.firstOutput(a.index(code)); t != Automaton::none;
                     t = a.states[t].dict) {
                    const std::size_t begin = beginOf(a.states[t].length);
                    if (found && begin > match.begin)
                        break;
                    if (after < 0) {
                        undecided = std::min(undecided, begin);
                        break;
                    }
                    if (after > 0 || (wholeWord && wordBefore(text, begin, before)))
                        continue;
                    match = {begin, at, a.states[t].pair};
                    found = true;
                    break;
                }
            }
            if (found && stillOpen() > match.begin)
                return true;
        }
    }

    const PairsMatcher &m_matcher;
    const PairsMatcher::Automaton &m_automaton;
    std::vector<std::size_t> m_starts;
    std::size_t m_mask = 0;
};

PairsMatcher::~PairsMatcher() = default;

std::shared_ptr<const PairsMatcher>
PairsMatcher::compile(std::vector<TextPair> pairs, const MatchOptions &options, std::string &error)
{
    error.clear();
    if (options.regex) {
        error = "a list of pairs is literal text, not regular expressions";
        return nullptr;
    }
    const bool characters = options.wholeWord || options.keepCase;
    std::vector<std::string> keys(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const TextPair &p = pairs[k];
        const std::string name = "pair " + std::to_string(k + 1) + ": ";
        if (p.oldText.empty())
            error = name + "the old text is empty";
        else if (p.oldText.find_first_of("\r\n") != npos)
            error = name + "the old text holds a line break";
        else if (characters && !isUtf8(p.oldText))
            error = name + "the old text is not UTF-8";
        else if (options.keepCase && !isUtf8(p.newText))
            error = name + "the new text is not UTF-8";
        if (!error.empty())
            return nullptr;
        if (options.keepCase)
            foldedText(p.oldText, keys[k]);
        else
            keys[k] = p.oldText;
    }
    auto matcher = std::shared_ptr<PairsMatcher>(new PairsMatcher());
    matcher->m_automaton = std::make_unique<Automaton>();
    matcher->m_automaton->build(keys, options.keepCase);
    const std::size_t longest = matcher->m_automaton->longest;
    if (longest > 0) {
        if (options.keepCase)
            // A character of a text may take four bytes where its folded
            // form takes one; three more bytes may begin one not yet whole.
            matcher->m_holdBack = 4 * (longest - 1) + 3 + (options.wholeWord ? 4 : 0);
        else
            matcher->m_holdBack = longest - 1 + (options.wholeWord ? 4 : 0);
    }
    if (options.keepCase) {
        for (const TextPair &p : pairs) {
            matcher->m_lower.push_back(inLetterShape(p.newText, LetterShape::Lower));
            matcher->m_upper.push_back(inLetterShape(p.newText, LetterShape::Upper));
            matcher->m_capitalised.push_back(inLetterShape(p.newText, LetterShape::Capitalised));
        }
    }
    matcher->m_pairs = std::move(pairs);
    matcher->m_options = options;
    return matcher;
}

void PairsMatcher::forEachOccurrence(
    std::string_view text,
    const std::function<bool(std::size_t pair, std::size_t begin, std::size_t end)> &found) const
{
    PairScan(*this).occurrences(text, found);
}

PairsReplacer::PairsReplacer(const PairsMatcher &matcher)
    : m_matcher(matcher)
    , m_scan(std::make_unique<PairScan>(matcher))
    , m_pairHits(matcher.size(), 0)
{
}

PairsReplacer::~PairsReplacer() = default;

std::size_t PairsReplacer::take(std::string_view text, bool last, std::string &out,
                                LineReplacement &result, std::size_t outLimit)
{
    result = LineReplacement();
    const std::size_t size = text.size();
    std::size_t from = 0;
    if (m_atStart && !m_matcher.options().literal()) {
        // Whether the text opens with a byte order mark may take more bytes.
        if (!last && size < byteOrderMark.size() && byteOrderMark.starts_with(text))
            return 0;
        m_atStart = false;
        if (text.starts_with(byteOrderMark))
            from = byteOrderMark.size();
    }
    m_atStart = false;

    std::size_t copied = 0; // text before this is in out already
    const auto copyUpTo = [&](std::size_t end) {
        if (!result.changed) {
            out.reserve(out.size() + size + size / 16 + 2);
            result.changed = true;
        }
        out.append(text.data() + copied, end - copied);
        copied = end;
    };
    PairScan::Match match;
    std::size_t open = 0;
    while (m_scan->next(text, from, last, m_taken, match, open)) {
        ++result.hits;
        ++m_pairHits[match.pair];
        const std::string_view matched = text.substr(match.begin, match.end - match.begin);
        const std::string_view replacement = m_scan->replacement(matched, match.pair);
        from = match.end;
        if (replacement == matched)
            continue;
        copyUpTo(match.begin);
        out.append(replacement);
        copied = match.end;
        // Stops right behind the change that filled out.
        if (out.size() >= outLimit && copied < size) {
            open = copied;
            break;
        }
    }
    const std::size_t taken = open;
    if (result.changed)
        copyUpTo(taken);
    // What a match at the start of the next text follows.
    if (taken >= 4) {
        m_taken.assign(text.substr(taken - 4, 4));
    } else {
        m_taken.append(text.substr(0, taken));
        if (m_taken.size() > 4)
            m_taken.erase(0, m_taken.size() - 4);
    }
    return taken;
}

LineReplacement replacePairsWhenChanged(std::string_view input, const PairsMatcher &matcher,
                                        std::string &out, std::vector<std::int64_t> *pairHits)
{
    LineReplacement result;
    PairsReplacer replacer(matcher);
    replacer.take(input, true, out, result);
    if (pairHits) {
        pairHits->resize(matcher.size(), 0);
        for (std::size_t k = 0; k < matcher.size(); ++k)
            (*pairHits)[k] += replacer.pairHits()[k];
    }
    return result;
}

std::vector<ChangedLine> changedLinesByPairs(std::string_view text, const PairsMatcher &matcher,
                                             std::size_t atMost)
{
    std::vector<ChangedLine> lines;
    if (atMost == 0)
        return lines;
    if (!matcher.options().literal() && text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    PairScan scan(matcher);
    // Lines ended before counted: those ended in [0, counted).
    std::int64_t number = 0;
    std::size_t counted = 0;
    const auto countTo = [&](std::size_t end) {
        for (std::size_t at = counted; at < end; ++at) {
            if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= end || text[at + 1] != '\n')))
                ++number;
        }
        counted = end;
    };
    ChangedLine line;
    bool inLine = false;
    bool changed = false;
    std::size_t lineBegin = 0;
    std::size_t lineEnd = 0; // of its content
    std::size_t copied = 0;
    const auto finishLine = [&] {
        if (!inLine)
            return;
        inLine = false;
        if (!changed)
            return;
        line.newLine.append(text.substr(copied, lineEnd - copied));
        line.oldLine.assign(text.substr(lineBegin, lineEnd - lineBegin));
        std::size_t next = lineEnd;
        if (next < text.size())
            next += text.substr(next, 2) == "\r\n" ? 2 : 1;
        line.end.assign(text.substr(lineEnd, next - lineEnd));
        lines.push_back(std::move(line));
    };

    PairScan::Match match;
    std::size_t open = 0;
    std::size_t from = 0;
    while (lines.size() < atMost && scan.next(text, from, true, {}, match, open)) {
        from = match.end;
        if (!inLine || match.begin > lineEnd) {
            finishLine();
            if (lines.size() >= atMost)
                break;
            const std::size_t previous = text.find_last_of("\r\n", match.begin);
            lineBegin = previous == npos || previous < counted ? counted : previous + 1;
            countTo(lineBegin);
            lineEnd = text.find_first_of("\r\n", match.end);
            if (lineEnd == npos)
                lineEnd = text.size();
            line = ChangedLine();
            line.number = number + 1;
            inLine = true;
            changed = false;
            copied = lineBegin;
        }
        const std::string_view matched = text.substr(match.begin, match.end - match.begin);
        const std::string_view replacement = scan.replacement(matched, match.pair);
        changed = changed || replacement != matched;
        line.newLine.append(text.substr(copied, match.begin - copied));
        line.oldSpans.push_back({match.begin - lineBegin, matched.size()});
        line.newSpans.push_back({line.newLine.size(), replacement.size()});
        line.newLine.append(replacement);
        copied = match.end;
    }
    if (lines.size() < atMost)
        finishLine();
    return lines;
}

} // namespace engine
