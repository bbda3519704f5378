/*
 * Builds the single JSON object each command prints under --json and writes it as one line. Each
 * print function gathers its report's counts and lists into a Json object, passing every path,
 * link and text through bytesJson. It then hands the object to print, which adds the format
 * version, dumps it compactly and ends the line. changedLines, mapEntry and reviewFile build parts
 * that callers pass back to printReplace, printMap and printReview. Where a replacement or page
 * may be absent, its key is kept and set to null.
 */
#include "cli/print/json.h"

#include "cli/print/json_bytes.h"

#include <utility>

namespace cli::json {

namespace {

// Every name and text goes in through bytesJson, so nothing is lost here;
// the replacing handler only keeps a string that slipped past it printable.
void print(const Output &output, Json object)
{
    // Set last, so it overwrites any version key the caller put in.
    object["version"] = jsonFormatVersion;
    // dump(-1) writes the compact form on a single line, and with ensure_ascii false, UTF-8 is
    // written as is rather than escaped.
    write(output.out, object.dump(-1, ' ', false, Json::error_handler_t::replace));
    write(output.out, "\n");
}

// Serves any list whose items have path and reason, such as the failed file lists of every report.
template <typename Problems> Json problems(const Problems &list)
{
    Json array = Json::array();
    for (const auto &problem : list)
        array.push_back({{"path", bytesJson(problem.path)}, {"reason", bytesJson(problem.reason)}});
    return array;
}

Json references(const std::vector<engine::LinkReference> &list)
{
    Json array = Json::array();
    for (const engine::LinkReference &reference : list)
        array.push_back({{"page", bytesJson(reference.page)},
                         {"line", reference.line},
                         {"link", bytesJson(reference.link)}});
    return array;
}

Json changes(const std::vector<engine::jobs::FileChange> &list)
{
    Json array = Json::array();
    for (const engine::jobs::FileChange &change : list)
        array.push_back({{"path", bytesJson(change.path)},
                         {"hits", change.hits},
                         {"encoding", change.encoding}});
    return array;
}

} // namespace

Json changedLines(const std::vector<engine::ChangedLine> &lines,
                  const engine::TextEncoding &encoding)
{
    // Lines of a UTF-8 file go in as they are; others are first decoded from the file's encoding
    // into UTF-8, so old and new text read alike whatever the file's encoding.
    const auto text = [&encoding](const std::string &line) {
        if (encoding.isUtf8())
            return bytesJson(line);
        std::string utf8;
        engine::decodeText(line, encoding, utf8);
        return bytesJson(utf8);
    };
    Json array = Json::array();
    for (const engine::ChangedLine &line : lines)
        array.push_back(
            {{"line", line.number}, {"old", text(line.oldLine)}, {"new", text(line.newLine)}});
    return array;
}

void printReplace(const Output &output, const engine::jobs::ReplaceOutcome &outcome, bool dryRun,
                  std::vector<Json> lines, Json pairs)
{
    const engine::ReplaceReport &report = outcome.report;
    // Only the paths of skipped files are printed; their reasons are left out.
    std::vector<std::string> skipped;
    for (const engine::FileFailure &file : report.skipped)
        skipped.push_back(file.path);
    Json object = {
        {"command", "replace"},          {"dry_run", dryRun},
        {"stopped", report.stopped},     {"files", report.filesDone},
        {"hits", report.hits},           {"failed", problems(report.failed)},
        {"skipped", bytesJson(skipped)}, {"passed_over", bytesJson(report.sameFileAgain)}};
    // In a dry run, lines is matched to the would-be rewritten files by index; with three files
    // and two entries in lines, the third file gets an empty array.
    if (dryRun) {
        Json files = changes(outcome.wouldRewrite);
        for (std::size_t index = 0; index < files.size(); ++index)
            files[index]["lines"] = index < lines.size() ? std::move(lines[index]) : Json::array();
        object["would_rewrite"] = std::move(files);
    } else {
        object["rewritten"] = changes(outcome.rewritten);
    }
    // pairs is added only when the caller passed something other than null.
    if (!pairs.is_null())
        object["pairs"] = std::move(pairs);
    print(output, std::move(object));
}

void printSearch(const Output &output, const engine::SearchReport &report,
                 const std::vector<std::string> &taken)
{
    print(output, {{"command", "search"},
                   {"stopped", report.stopped},
                   {"searched", report.filesDone},
                   {"taken", report.hitCount},
                   {"files", bytesJson(taken)},
                   {"failed", problems(report.failed)}});
}

Json mapEntry(std::string_view path, std::string_view link)
{
    return {{"file", bytesJson(path)}, {"link", bytesJson(link)}};
}

void printMap(const Output &output, const engine::MapReport &report, Json entries,
              const std::string &outFile)
{
    Json object = {{"command", "map"},
                   {"stopped", report.stopped},
                   {"searched", report.filesSearched},
                   {"with_links", report.filesWithLinks},
                   {"links", report.linksFound},
                   {"failed", problems(report.failed)}};
    // The entries go into the object only when no output file was named; otherwise the file's path
    // stands in their place.
    if (outFile.empty())
        object["map"] = std::move(entries);
    else
        object["output"] = bytesJson(outFile);
    print(output, std::move(object));
}

void printCheck(const Output &output, const engine::CheckReport &report,
                const engine::CheckOptions &asked, const engine::jobs::WebReport &web)
{
    // Local broken links carry only the engine's problem text as reason; web problems below carry
    // both a kind id and a reason.
    Json broken = Json::array();
    for (const engine::BrokenLink &link : report.broken)
        broken.push_back({{"page", bytesJson(link.where.page)},
                          {"line", link.where.line},
                          {"link", bytesJson(link.where.link)},
                          {"reason", std::string(engine::problemText(link.problem))}});
    Json object = {{"command", "check"},
                   {"stopped", report.stopped},
                   {"pages", report.pagesChecked},
                   {"links", report.linksChecked},
                   {"external_links", report.externalFound},
                   {"broken", std::move(broken)},
                   {"failed", problems(report.failed)}};
    // Each optional list appears only when its option was asked for, so an absent key means it was
    // not asked, not that it was empty.
    if (asked.listExternal)
        object["external"] = references(report.external);
    if (asked.findOrphans)
        object["orphans"] = bytesJson(report.orphans);
    if (!asked.linksTo.empty())
        object["links_to"] = references(report.linksTo);
    // The web block appears only when web links were checked.
    if (web.checked) {
        Json problems = Json::array();
        for (const engine::jobs::WebLink &link : web.problems)
            problems.push_back({{"page", bytesJson(link.where.page)},
                                {"line", link.where.line},
                                {"link", bytesJson(link.where.link)},
                                {"address", bytesJson(link.url)},
                                {"kind", std::string(engine::web::problemId(link.result.problem))},
                                {"reason", bytesJson(engine::web::reasonText(link.result))}});
        Json redirects = Json::array();
        for (const auto &[from, to] : web.redirects)
            redirects.push_back({{"from", bytesJson(from)}, {"to", bytesJson(to)}});
        object["web"] = {{"links", web.links},
                         {"addresses", web.addresses},
                         {"requests", web.requests},
                         {"cached", web.cached},
                         {"broken", web.broken},
                         {"moved", web.moved},
                         {"stopped", web.stopped},
                         {"problems", std::move(problems)},
                         {"redirects", std::move(redirects)}};
    }
    print(output, std::move(object));
}

void printPage(const Output &output, const engine::LinkPageReport &report)
{
    // A stopped run writes only stopped and a null page, with no counts or failures.
    if (report.stopped) {
        print(output, {{"command", "pagelist"}, {"stopped", true}, {"page", nullptr}});
        return;
    }
    print(output, {{"command", "pagelist"},
                   {"page", report.ok() ? bytesJson(report.pagePath) : Json(nullptr)},
                   {"links", report.linkCount},
                   {"failed", problems(report.failed)}});
}

void printUndo(const Output &output, const engine::jobs::UndoOutcome &outcome, bool dryRun)
{
    const engine::UndoReport &report = outcome.report;
    // The key of the restored list tells what happened: would_restore in a dry run, restored
    // otherwise. replacement stays null unless a replacement is pending.
    Json object = {{"command", "undo"},
                   {"dry_run", dryRun},
                   {"stopped", report.stopped},
                   {"replacement", nullptr},
                   {dryRun ? "would_restore" : "restored", bytesJson(report.restoredFiles)},
                   {"changed_since", bytesJson(report.changedSince)},
                   {"failed", problems(report.failed)}};
    if (outcome.pending)
        object["replacement"] = {{"old", bytesJson(outcome.run.oldText)},
                                 {"new", bytesJson(outcome.run.newText)},
                                 {"directory", bytesJson(outcome.run.directory)},
                                 {"files", outcome.kept}};
    print(output, std::move(object));
}

Json reviewFile(const engine::jobs::ReviewFile &file, Json lines)
{
    // changed_since is written as given, not through bytesJson, and lines is placed as the caller
    // built it.
    return {{"path", bytesJson(file.path)},
            {"hits", file.hits},
            {"changed_since", file.changedSince},
            {"lines", std::move(lines)}};
}

void printReview(const Output &output, const engine::jobs::ReviewOutcome &outcome, Json files)
{
    // files is placed as given, and replacement stays null when nothing is pending.
    Json object = {{"command", "review"}, {"replacement", nullptr}, {"files", std::move(files)}};
    if (outcome.pending)
        object["replacement"] = {{"old", bytesJson(outcome.run.oldText)},
                                 {"new", bytesJson(outcome.run.newText)},
                                 {"directory", bytesJson(outcome.run.directory)}};
    print(output, std::move(object));
}

void printStoreError(const Output &output, const char *command, const std::string &where,
                     const std::string &error)
{
    // Reports a failure at where as one failed entry, with replacement null, so that like undo and
    // review output it carries a replacement key.
    print(output, {{"command", command},
                   {"replacement", nullptr},
                   {"failed", problems(std::vector<engine::FileFailure>{{where, error}})}});
}

} // namespace cli::json
