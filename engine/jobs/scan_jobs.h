#pragma once

#include "engine/files/run_scope.h"
#include "engine/links/link_extraction.h"
#include "engine/links/link_page.h"
#include "engine/runs/search.h"

#include <string>

namespace engine {

class FileServices;

namespace jobs {

// The runs that read a site and change no page of it: a search that takes
// the files holding (or lacking) a text, a map of its link tags, and a page
// of links to a directory's files. Each is asked alike by the windows and
// the command line: a request, a run with a listener that hears it as it
// goes and may stop it, and an outcome.

struct SearchJobRequest
{
    RunScope scope; // a directory or a tree, with its pattern
    std::string text;
    bool caseSensitive = true;
    bool containing = true;        // take files with the text, or files without it
    MatchOptions options{};        // regex and wholeWord; textsProblem first
    std::string assumedEncoding{}; // for files that declare none and are not UTF-8
};

struct SearchOutcome
{
    SearchReport report;
    double seconds = 0;
};

SearchOutcome runSearch(FileServices &files, const SearchJobRequest &request,
                        SearchListener &listener);

struct MapOutcome
{
    MapReport report;
    double seconds = 0;
};

// The map of a directory or a tree; its lines reach the listener only.
MapOutcome runMap(FileServices &files, const RunScope &scope, MapListener &listener);

struct PageRequest
{
    std::string directory; // ending in the separator
    std::string pattern;
    std::string fileName; // the page, written into directory
    std::string title;
};

struct PageOutcome
{
    LinkPageReport report;
    double seconds = 0;
};

PageOutcome runPage(FileServices &files, const PageRequest &request, RunListener &listener);

} // namespace jobs
} // namespace engine
