// orvane-pairs-bench: how fast a list of pairs replaces in one pass, for
// lists of 1 to 10,000 pairs, words or link paths, on a page-like text made
// here; one JSON line a run. The literal replacer of one pair is timed on
// the same text for comparison. Not part of the product, and not a test.
#include "engine/text/line_replacer.h"
#include "engine/text/pairs_replacer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

// Words of two to ten letters, some used far more than others, as in text.
std::vector<std::string> vocabulary(std::mt19937 &random, std::size_t count)
{
    std::vector<std::string> words;
    for (std::size_t k = 0; k < count; ++k) {
        std::string word;
        const std::size_t length = 2 + random() % 9;
        for (std::size_t c = 0; c < length; ++c)
            word += static_cast<char>('a' + random() % 26);
        words.push_back(word);
    }
    return words;
}

std::string pageText(std::mt19937 &random, const std::vector<std::string> &words, std::size_t size)
{
    std::string text;
    text.reserve(size + 256);
    std::size_t line = 0;
    while (text.size() < size) {
        const std::size_t pick = random() % 100;
        if (pick < 3) {
            text += "<a href=\"/path/page-" + std::to_string(random() % 20000) + ".html\">";
        } else if (pick < 6) {
            text += "</p><p class=\"text\">";
        } else {
            // Small indexes far more often: a rough Zipf.
            const std::size_t index = static_cast<std::size_t>(
                std::pow(static_cast<double>(random() % 10000) / 10000.0, 3) *
                static_cast<double>(words.size()));
            std::string word = words[index];
            if (random() % 10 == 0)
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            text += word;
        }
        text += ' ';
        if (text.size() - line > 80) {
            text += "\r\n";
            line = text.size();
        }
    }
    return text;
}

// Processor time, not wall time: the figures hold on a machine that other
// work shares.
double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The text through a replacer in pieces of a run's size; the best of three.
template <typename MakeReplacer>
double bestSeconds(const std::string &text, MakeReplacer &&make, std::int64_t &hits)
{
    constexpr std::size_t piece = 1 << 20;
    double best = 1e9;
    std::string out;
    for (int round = 0; round < 3; ++round) {
        const double start = processorSeconds();
        auto replacer = make();
        hits = 0;
        std::string pending;
        for (std::size_t at = 0; at < text.size() || !pending.empty();) {
            const std::size_t size = std::min(piece, text.size() - at);
            pending.append(text, at, size);
            at += size;
            const bool last = at == text.size();
            out.clear();
            engine::LineReplacement result;
            const std::size_t took = replacer->take(pending, last, out, result);
            hits += result.hits;
            pending.erase(0, took);
            if (last && pending.empty())
                break;
        }
        best = std::min(best, processorSeconds() - start);
    }
    return best;
}

void report(const char *what, const char *options, std::size_t pairs, std::size_t size,
            double seconds, std::int64_t hits)
{
    std::printf("{\"what\": \"%s\", \"options\": \"%s\", \"pairs\": %zu, \"mb_per_s\": %.0f, "
                "\"seconds\": %.3f, \"hits\": %lld}\n",
                what, options, pairs, static_cast<double>(size) / seconds / 1e6, seconds,
                static_cast<long long>(hits));
    std::fflush(stdout);
}

} // namespace

// orvane-pairs-bench [MEGABYTES [WHAT [OPTIONS [PAIRS]]]]: the text's size
// (32), and to time one run alone, "words" or "link paths", "", "whole word"
// or "keep case", and how many pairs.
int main(int argc, char **argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
    const std::string onlyWhat = argc > 2 ? argv[2] : "";
    const std::string onlyOptions = argc > 3 ? argv[3] : "";
    const std::size_t onlyCount = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0;
    const bool one = argc > 2;
    std::mt19937 random(1);
    const std::vector<std::string> words = vocabulary(random, 20000);
    const std::string text = pageText(random, words, megabytes << 20);

    std::int64_t hits = 0;
    if (!one) {
        const double seconds = bestSeconds(
            text, [&] { return std::make_unique<engine::LineReplacer>(words[5], "replaced"); },
            hits);
        report("literal replacer, one word", "", 1, text.size(), seconds, hits);
    }

    const struct
    {
        const char *name;
        engine::MatchOptions options;
    } kinds[] = {
        {"", {}},
        {"whole word", {false, true, false}},
        {"keep case", {false, false, true}},
    };
    for (const auto &kind : kinds) {
        if (one && onlyOptions != kind.name)
            continue;
        for (const std::size_t count : {1, 10, 100, 1000, 10000}) {
            if (one && onlyCount != 0 && onlyCount != count)
                continue;
            std::vector<engine::TextPair> wordPairs;
            std::vector<engine::TextPair> pathPairs;
            for (std::size_t k = 0; k < count; ++k) {
                wordPairs.push_back({words[(k * 7 + 5) % words.size()], "replaced"});
                pathPairs.push_back({"/path/page-" + std::to_string(k * 2) + ".html",
                                     "/new/page-" + std::to_string(k) + ".html"});
            }
            for (const auto &[what, pairs] :
                 {std::pair{"words", &wordPairs}, std::pair{"link paths", &pathPairs}}) {
                if (one && onlyWhat != what)
                    continue;
                std::string error;
                const auto matcher = engine::PairsMatcher::compile(*pairs, kind.options, error);
                if (!matcher) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    return 1;
                }
                const double seconds = bestSeconds(
                    text, [&] { return std::make_unique<engine::PairsReplacer>(*matcher); }, hits);
                report(what, kind.name, count, text.size(), seconds, hits);
            }
        }
    }
    return 0;
}
