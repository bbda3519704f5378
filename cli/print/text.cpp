/*
 * Prints each command's results and summaries as text for a person. Result lists go to out one
 * item a line, in forms such as "PAGE:LINE: LINK" that editors can read. Most summaries are
 * dropped in a quiet run. Where out already holds a result list or a diff, the summary goes to err
 * instead. Undo and review name a replacement the same way, through writeTexts and shownDirectory.
 * The only state shared between calls is the line buffer a caller hands to printBroken.
 */
#include "cli/print/text.h"

#include "engine/text/pair_list.h"

#include <charconv>
#include <string>
#include <vector>

namespace cli::text {

namespace {

// "OLD with NEW", or the list a list's run replaced.
void writeTexts(std::FILE *stream, const engine::UndoRunInfo &run)
{
    // With the pairs option, oldText holds the whole list, which listNamed renders, and newText is
    // not written at all.
    if (run.options.pairs) {
        write(stream, engine::listNamed(run.oldText));
        return;
    }
    write(stream, run.oldText);
    write(stream, " with ");
    write(stream, run.newText);
}

// Picked names that led to a file done under another name, after the
// summary: each file was rewritten once.
void printSameFileAgain(const Output &output, const std::vector<std::string> &names)
{
    // A run that passed over no name prints nothing here, not even the heading.
    if (names.empty())
        return;
    // The singular and plural are whole sentences of their own; e.g. 3 names give "3 names led to
    // files already rewritten under other names, and were passed over:".
    write(output.out, names.size() == 1
                          ? "1 name led to a file already rewritten under another name, and was "
                            "passed over:\n"
                          : std::to_string(names.size()) +
                                " names led to files already rewritten under other names, and "
                                "were passed over:\n");
    for (const std::string &name : names) {
        write(output.out, "  ");
        write(output.out, name);
        write(output.out, "\n");
    }
}

// "PAGE:LINE: LINK", the form compilers give a place in a file, so editors
// jump to it.
void printReference(std::FILE *stream, const engine::LinkReference &reference)
{
    write(stream, reference.page);
    write(stream, ":");
    write(stream, std::to_string(reference.line));
    write(stream, ": ");
    write(stream, reference.link);
    write(stream, "\n");
}

// A replacement's directory as the window shows it: no final separator.
std::string_view shownDirectory(const std::string &directory)
{
    // A lone "/" is kept as it is so that the root still shows; e.g. "docs/" shows as "docs", and
    // "docs" is left unchanged.
    return directory.size() > 1 && directory.back() == '/'
               ? std::string_view(directory).substr(0, directory.size() - 1)
               : std::string_view(directory);
}

} // namespace

void printStopped(const Output &output, std::FILE *stream, long long files)
{
    // The line goes to whichever stream the caller passes. Quiet and JSON runs skip it, and
    // exactly one file takes the singular.
    if (!output.quiet && !output.json)
        std::fprintf(stream,
                     files == 1 ? "Stopped after %lld file.\n" : "Stopped after %lld files.\n",
                     files);
}

void printDiff(const Output &output, std::string_view diff)
{
    write(output.out, diff);
}

void printReplace(const Output &output, const engine::jobs::ReplaceOutcome &outcome, bool dryRun,
                  bool diff)
{
    const engine::ReplaceReport &report = outcome.report;
    if (diff) {
        // The diff is the result on out; the count goes beside it.
        if (!output.quiet)
            std::fprintf(output.err,
                         "Diff only, nothing written: %lld change(s) in %lld files; %zu files "
                         "would be rewritten.\n",
                         static_cast<long long>(report.hits),
                         static_cast<long long>(report.filesDone), outcome.wouldRewrite.size());
    } else if (dryRun) {
        // Each file that would be rewritten is listed even in a quiet run, since the list is the
        // result; only the summary after it is dropped.
        for (const engine::jobs::FileChange &change : outcome.wouldRewrite) {
            write(output.out, "would rewrite ");
            write(output.out, change.path);
            std::fprintf(output.out, " (%lld change(s), %s)\n", static_cast<long long>(change.hits),
                         change.encoding.c_str());
        }
        if (!output.quiet) {
            std::fprintf(output.out,
                         "Dry run, nothing written: %lld change(s) in %lld files; %zu files "
                         "would be rewritten.\n",
                         static_cast<long long>(report.hits),
                         static_cast<long long>(report.filesDone), outcome.wouldRewrite.size());
            // The passed-over names follow the summary and are dropped together with it when
            // quiet.
            printSameFileAgain(output, report.sameFileAgain);
        }
    } else if (!output.quiet) {
        // The first line of the window's summary.
        std::fprintf(output.out, "%lld change(s) in %lld files completed.\n",
                     static_cast<long long>(report.hits), static_cast<long long>(report.filesDone));
        printSameFileAgain(output, report.sameFileAgain);
    }
}

void printTaken(const Output &output, std::string_view dir, std::string_view name, char separator)
{
    // dir is written as given, so any separator between directory and name must already end dir.
    // The separator ends each entry; e.g. a caller passing '\0' gets entries that stay apart even
    // when names hold newlines.
    write(output.out, dir);
    write(output.out, name);
    std::fputc(separator, output.out);
}

// hitCount goes into the sentence either way; containing only picks the verb that fits it.
void printSearch(const Output &output, const engine::SearchReport &report, bool containing)
{
    // The window's result message; the list holds stdout.
    if (!output.quiet)
        std::fprintf(output.err, "%lld files searched. %lld files %s text.\n",
                     static_cast<long long>(report.filesDone),
                     static_cast<long long>(report.hitCount),
                     containing ? "contain" : "do not contain");
}

void printMapLine(const Output &output, std::string_view path, std::string_view link)
{
    write(output.out, path);
    write(output.out, ": ");
    write(output.out, link);
    // Map lines end in CR LF, and printMapEnd closes the map with one empty CR LF line.
    write(output.out, "\r\n");
}

void printMapEnd(const Output &output)
{
    write(output.out, "\r\n");
}

void printMap(const Output &output, const engine::MapReport &report, bool toStdout)
{
    // When the map itself goes to stdout it holds out, so the count moves to err; otherwise the
    // count goes to out after the map's file is written.
    if (!output.quiet)
        std::fprintf(toStdout ? output.err : output.out,
                     "%lld links were found in %lld files. %lld files searched.\n",
                     static_cast<long long>(report.linksFound),
                     static_cast<long long>(report.filesWithLinks),
                     static_cast<long long>(report.filesSearched));
}

// line is the caller's buffer, reused from call to call so that its capacity carries over. After
// the call it holds this link's text.
void printBroken(const Output &output, const engine::BrokenLink &broken, std::string &line)
{
    char number[24];
    // written.ptr marks where the digits end, since to_chars writes no terminating zero.
    const auto written = std::to_chars(number, number + sizeof number, broken.where.line);
    line.assign(broken.where.page)
        .append(":")
        .append(number, written.ptr)
        .append(": ")
        .append(broken.where.link)
        .append(": ")
        .append(engine::problemText(broken.problem))
        .append("\n");
    write(output.out, line);
}

void printWebLinks(const Output &output, const engine::jobs::WebReport &web)
{
    std::string line;
    // Only the web links in problems are listed, one line each, in the same form printBroken gives
    // local ones.
    for (const engine::jobs::WebLink &link : web.problems) {
        line.assign(link.where.page)
            .append(":")
            .append(std::to_string(link.where.line))
            .append(": ")
            .append(link.where.link)
            .append(": ")
            .append(engine::web::reasonText(link.result))
            .append("\n");
        write(output.out, line);
    }
}

void printCheck(const Output &output, const engine::CheckReport &report,
                const engine::CheckOptions &asked, const engine::jobs::WebReport &web)
{
    // External references are listed only when asked for. Orphan pages are always listed, one name
    // a line. References to a target are listed only when a target was given.
    if (asked.listExternal)
        for (const engine::LinkReference &reference : report.external)
            printReference(output.out, reference);
    for (const std::string &page : report.orphans) {
        write(output.out, page);
        write(output.out, "\n");
    }
    if (!asked.linksTo.empty())
        for (const engine::LinkReference &reference : report.linksTo)
            printReference(output.out, reference);
    // With a web check, the summary adds the web counts, plus ", not all asked" when the web part
    // stopped. Without one, it gives the number of external links left unchecked instead.
    if (!output.quiet && web.checked)
        std::fprintf(output.err,
                     "%lld broken links were found in %lld links of %lld pages checked; "
                     "%lld of %lld web links are broken, %lld moved (%lld addresses, %lld from "
                     "the cache)%s.\n",
                     static_cast<long long>(report.brokenFound),
                     static_cast<long long>(report.linksChecked),
                     static_cast<long long>(report.pagesChecked),
                     static_cast<long long>(web.broken), static_cast<long long>(web.links),
                     static_cast<long long>(web.moved), static_cast<long long>(web.addresses),
                     static_cast<long long>(web.cached), web.stopped ? ", not all asked" : "");
    else if (!output.quiet)
        std::fprintf(output.err,
                     "%lld broken links were found in %lld links of %lld pages checked; "
                     "%lld external links not checked.\n",
                     static_cast<long long>(report.brokenFound),
                     static_cast<long long>(report.linksChecked),
                     static_cast<long long>(report.pagesChecked),
                     static_cast<long long>(report.externalFound));
}

void printPage(const Output &output, const engine::LinkPageReport &report)
{
    // A stopped run reports that it stopped before ok() is asked. A run that neither stopped nor
    // is ok() prints nothing here.
    if (report.stopped) {
        if (!output.quiet)
            write(output.out, "Stopped: no linkfile was written.\n");
    } else if (report.ok() && !output.quiet) {
        write(output.out, "A linkfile was created as: ");
        write(output.out, report.pagePath);
        std::fprintf(output.out, " (%zu links)\n", report.linkCount);
    }
}

void reportUndo(const Output &output, const engine::jobs::UndoOutcome &outcome, bool dryRun)
{
    // Changed and failed files go to err through reportProblem in every run, quiet or not.
    const char *leftAs = dryRun ? "changed since the replacement, would be left as it is"
                                : "changed since the replacement, left as it is";
    for (const std::string &path : outcome.report.changedSince)
        reportProblem(output, path, leftAs);
    reportProblems(output, outcome.report.failed);
}

void printUndo(const Output &output, const engine::jobs::UndoOutcome &outcome, bool dryRun)
{
    const engine::UndoReport &report = outcome.report;
    const engine::UndoRunInfo &run = outcome.run;
    // Without a kept replacement nothing more is printed, not even the stopped line.
    if (!outcome.pending) {
        if (!output.quiet)
            write(output.out, "Nothing to undo: no replacement is kept.\n");
        return;
    }
    // A dry run lists each file it would restore; a real run lists none here.
    if (dryRun)
        for (const std::string &path : report.restoredFiles) {
            write(output.out, "would restore ");
            write(output.out, path);
            write(output.out, "\n");
        }
    // The stopped count adds every file handled in any way; e.g. 4 restored, 1 changed since and 2
    // failed give "Stopped after 7 files.".
    if (report.stopped)
        printStopped(output, output.out,
                     static_cast<long long>(report.restoredFiles.size()) +
                         static_cast<long long>(report.changedSince.size()) +
                         static_cast<long long>(report.failed.size()));
    if (output.quiet)
        return;
    // The window's report, its lists given above one file a line.
    const std::int64_t restored = report.restored;
    const std::size_t changed = report.changedSince.size();
    const std::size_t failed = report.failed.size();
    if (dryRun)
        write(output.out, "Dry run, nothing restored: ");
    write(output.out, std::to_string(restored) + (restored == 1 ? " file" : " files") +
                          (dryRun ? " would be restored" : " restored") + " (the replacement of ");
    writeTexts(output.out, run);
    write(output.out, " in ");
    write(output.out, shownDirectory(run.directory));
    write(output.out, ").\n");
    if (changed > 0)
        write(output.out,
              changed == 1 ? "1 file changed since the replacement was left as it is.\n"
                           : std::to_string(changed) +
                                 " files changed since the replacement were left as they are.\n");
    if (failed > 0)
        write(output.out, failed == 1 ? "1 file could not be restored.\n"
                                      : std::to_string(failed) + " files could not be restored.\n");
    // Only a real run keeps its failures for a retry, so a dry run leaves this line out.
    if (failed > 0 && !dryRun)
        write(output.out, "What could not be restored is kept: undo again to retry.\n");
    if (report.stopped)
        write(output.out, "The files not yet restored are kept: undo again to finish.\n");
}

void printReviewFile(const Output &output, const engine::jobs::ReviewFile &file)
{
    write(output.out, file.path);
    // The note marks a file that an undo would pass over, because it changed after the
    // replacement.
    std::fprintf(output.out, " (%lld change(s)%s)\n", static_cast<long long>(file.hits),
                 file.changedSince ? "; changed since the replacement: an undo leaves it as it is"
                                   : "");
}

void printReview(const Output &output, const engine::jobs::ReviewOutcome &outcome, bool diff)
{
    // In a quiet run even the "nothing to review" line is dropped.
    if (output.quiet)
        return;
    // Beside a diff, which holds out, the summary goes to err.
    std::FILE *stream = diff ? output.err : output.out;
    if (!outcome.pending) {
        write(stream, "Nothing to review: no replacement is kept.\n");
        return;
    }
    const engine::UndoRunInfo &run = outcome.run;
    // The count covers every file in outcome.files, whether or not it changed since.
    write(stream, std::to_string(outcome.files.size()) + " files changed by the replacement of ");
    writeTexts(stream, run);
    write(stream, " in ");
    // As the undo names it.
    write(stream, shownDirectory(run.directory));
    write(stream, ".\n");
}

} // namespace cli::text
