// orvane-cli check --check-external against the tests' own web server on
// 127.0.0.1, which serves the pages' hosts (example.test and the like) as
// their proxy: every request the check makes is seen there, and none can
// leave the machine.
#include "platform/http/curl_fetcher.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

namespace {

using Json = nlohmann::json;
using testsupport::ProgramResult;
using testsupport::TempDir;
using testsupport::WebServer;

// ORVANE_CLI gives the path of the program under test, which check runs.
const std::string cli = ORVANE_CLI;

// Each test gets a new server and two temporary folders: home holds HOME, the state, the cache and
// the report files, and site holds the pages to check.
class CheckExternal : public ::testing::Test
{
protected:
    // The server comes from ORVANE_WEB_SERVER; home, site and cacheHome are then set up in the
    // order they are declared.
    CheckExternal()
        : server(ORVANE_WEB_SERVER)
    {
    }

    // orvane-cli with the server as the proxy of every scheme, no proxy for
    // 127.0.0.1 (the refused and silent ports are asked directly), and a
    // cache and state folder of the test's own.
    // launcher: a program that runs orvane-cli, with its own arguments
    // before it; empty: orvane-cli itself.
    ProgramResult check(std::vector<std::string> arguments, std::vector<std::string> launcher = {})
    {
        testsupport::ProgramOptions options;
        // The proxy variables are set in both letter cases so that whichever spelling the fetcher
        // reads points at the server. HOME and the XDG folders lie inside home, so each run writes
        // its state and cache there.
        options.environment = {
            {"http_proxy", server.proxy()},  {"https_proxy", server.proxy()},
            {"HTTPS_PROXY", server.proxy()}, {"all_proxy", server.proxy()},
            {"ALL_PROXY", server.proxy()},   {"no_proxy", "127.0.0.1"},
            {"NO_PROXY", "127.0.0.1"},       {"XDG_CACHE_HOME", cacheHome},
            {"HOME", home.path() + "home"},  {"XDG_STATE_HOME", home.path() + "state"}};
        // The subcommand goes before the caller's options.
        arguments.insert(arguments.begin(), "check");
        if (launcher.empty())
            return testsupport::runProgram(cli, arguments, options);
        // For example, the launcher {"/usr/bin/timeout", "-s", "INT", "1.5"} runs timeout with -s
        // INT 1.5, then the program's path, then check and its options.
        const std::string program = launcher.front();
        launcher.erase(launcher.begin());
        launcher.push_back(cli);
        launcher.insert(launcher.end(), arguments.begin(), arguments.end());
        return testsupport::runProgram(program, launcher, options);
    }

    Json requests()
    {
        // Resetting after reading makes each call return only the requests since the last one,
        // which matters to tests that run check several times.
        const Json log = Json::parse(server.log());
        server.reset();
        return log;
    }

    // How often each path was asked, by method ("HEAD /ok" -> 1).
    static std::map<std::string, int> asked(const Json &log)
    {
        std::map<std::string, int> counts;
        for (const Json &request : log["requests"])
            ++counts[request["method"].get<std::string>() + " " +
                     request["path"].get<std::string>()];
        return counts;
    }

    WebServer server;
    // cacheHome below is built from home, so home must stay declared before it.
    TempDir home;
    TempDir site;
    // Empty: the cache goes below HOME.
    std::string cacheHome = home.path() + "cache";
};

// Splits on newlines and drops them. An empty line in the middle is kept, a trailing newline adds
// no empty line, and a final line without one is still taken: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// What each kind of answer becomes, one link a line of one page.
struct Case
{
    std::string link;
    std::string reason; // empty: not reported
};

std::vector<Case> answerCases(const WebServer &server)
{
    const std::string refused = "http://127.0.0.1:" + std::to_string(server.closedPort()) + "/ok";
    const std::string silent = "http://127.0.0.1:" + std::to_string(server.silentPort()) + "/ok";
    // A case's index plus one is its line number in a.htm, which the expected report lines are
    // built from.
    return {
        {"http://example.test/ok", ""},
        {"http://example.test/missing", "HTTP 404"},
        {"http://example.test/gone", "HTTP 410"},
        {"http://example.test/r/301/r/308/ok", "moved permanently to http://example.test/ok"},
        // Only the permanent redirects at the start of a chain tell a move.
        {"http://example.test/r/301/r/302/ok", "moved permanently to http://example.test/r/302/ok"},
        {"http://example.test/r/302/r/301/ok", ""},
        {"http://example.test/r/301/missing", "HTTP 404"},
        {"http://example.test/loop/a", "too many redirects"},
        {"http://example.test/nohead", ""},
        {"http://example.test/headdrop", ""},
        {"http://example.test/limited", "rate limited (429) after 3 tries"},
        {"http://example.test/limited-after/1/a", ""},
        {"http://example.test/limited-date/a", ""},
        {"http://example.test/busy", "HTTP 503"},
        {"http://example.test/hang", "timed out"},
        {"https://secure.test/ok", "TLS: "},
        {refused, "connection refused"},
        {silent, "timed out"},
        {"mailto:someone@example.test", ""},
    };
}

TEST_F(CheckExternal, EachAnswerBecomesItsReasonAndEachAddressIsAskedOnce)
{
    const std::vector<Case> cases = answerCases(server);
    std::string page;
    for (const Case &c : cases)
        page += "<a href=\"" + c.link + "\">x</a>\n";
    // The same addresses again, one spelled otherwise, and one line naming
    // an address twice: asked once, reported once per page and line.
    page += "<a href=\"HTTP://Example.TEST:80/missing#part\">x</a> <a "
            "href=\"http://example.test/missing\">y</a>\n";
    site.write("a.htm", page);
    site.write("b.htm", "<p>\n<a href=\"http://example.test/missing\">x</a>\n"
                        "<a href=\"http://example.test/ok\">x</a>\n");
    const std::string dir = site.path();

    // --timeout 1 keeps the hanging and silent cases to about a second each, and --redirects-to
    // names the file the moves are written to.
    const ProgramResult run = check({"--dir", dir, "--check-external", "--timeout", "1",
                                     "--redirects-to", home.path() + "moved.tsv"});
    // Status 1 stands for a run that found broken links.
    EXPECT_EQ(run.status, 1) << run.err;

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (!cases[i].reason.empty())
            expected.push_back(dir + "a.htm:" + std::to_string(i + 1) + ": " + cases[i].link +
                               ": " + cases[i].reason);
    // The line with the other spelling is reported once, in that spelling, even though it also
    // names the plain form.
    expected.push_back(dir + "a.htm:" + std::to_string(cases.size() + 1) +
                       ": HTTP://Example.TEST:80/missing#part: HTTP 404");
    expected.push_back(dir + "b.htm:2: http://example.test/missing: HTTP 404");
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), expected.size()) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the prefix of the TLS reason is fixed; the test checks that some text follows it.
        if (expected[i].ends_with("TLS: "))
            EXPECT_TRUE(lines[i].starts_with(expected[i]) && lines[i].size() > expected[i].size())
                << lines[i];
        else
            EXPECT_EQ(lines[i], expected[i]);
    }
    // There are 12 broken links: the ten failures among the cases that are not moves, plus the
    // 404s on a.htm's last line and on b.htm. The two moves are counted apart. There are 21 links
    // (18 web cases, one for the doubled line and two in b.htm) but only 18 distinct addresses.
    EXPECT_NE(run.err.find("; 12 of 21 web links are broken, 2 moved (18 addresses, 0 from the "
                           "cache)."),
              std::string::npos)
        << run.err;

    // Only the two chains that start with a permanent redirect are written, each as its source, a
    // tab, and the target.
    EXPECT_EQ(home.read("moved.tsv"),
              "http://example.test/r/301/r/308/ok\thttp://example.test/ok\n"
              "http://example.test/r/301/r/302/ok\thttp://example.test/r/302/ok\n");

    const Json log = requests();
    const std::map<std::string, int> counts = asked(log);
    // /missing is asked twice, once for itself and once at the end of /r/301/missing. /nohead and
    // /headdrop are each followed by one GET. /limited is tried three times and the Retry-After
    // cases twice. The https case arrives as a single CONNECT with an empty path. Only these keys
    // are checked, not the redirect hops.
    const std::map<std::string, int> wanted = {
        {"HEAD /ok", 4}, // itself, and at the end of three chains
        {"HEAD /missing", 2},
        {"HEAD /gone", 1},
        {"HEAD /nohead", 1},
        {"GET /nohead", 1},
        {"HEAD /headdrop", 1},
        {"GET /headdrop", 1},
        {"HEAD /limited", 3},
        {"HEAD /limited-after/1/a", 2},
        {"HEAD /limited-date/a", 2},
        {"HEAD /busy", 3},
        {"HEAD /loop/a", 6}, // the first request and ten redirects
        {"HEAD /loop/b", 5},
        {"CONNECT ", 1},
    };
    // count tests for a missing key without inserting it, since the map is const.
    for (const auto &[request, count] : wanted)
        EXPECT_EQ(counts.count(request) ? counts.at(request) : 0, count) << request;
    for (const Json &request : log["requests"]) {
        // ORVANE_VERSION is a string literal, so it joins "orvane/" at compile time.
        EXPECT_EQ(request["agent"], "orvane/" ORVANE_VERSION);
        // Every host of the pages reached the server as a proxy.
        const std::string host = request["host"];
        // secure.test carries its port because the https case reaches the proxy as CONNECT to port
        // 443.
        EXPECT_TRUE(host == "example.test" || host == "secure.test:443") << host;
    }
    // Retry-After: 1 was waited out before the second try.
    std::vector<double> starts;
    // Retry-After counts seconds, so 0.95 leaves a little slack below the one second asked for.
    for (const Json &request : log["requests"])
        if (request["path"] == "/limited-after/1/a")
            starts.push_back(request["start"]);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_GE(starts[1] - starts[0], 0.95);
}

TEST_F(CheckExternal, WithoutTheOptionNothingIsAsked)
{
    site.write("index.htm",
               "<a href=\"http://example.test/missing\">x</a>\n<a href=\"gone.htm\">\n");
    const ProgramResult run = check({"--dir", site.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, site.path() + "index.htm:2: gone.htm: no such file\n");
    EXPECT_EQ(run.err, "1 broken links were found in 1 links of 1 pages checked; 1 external links "
                       "not checked.\n");
    EXPECT_TRUE(requests()["requests"].empty());
    // Without --check-external even the cache folder is not created.
    EXPECT_FALSE(std::filesystem::exists(home.path() + "cache/orvane"));
}

// Starts of the requests to each host, and the most requests open at once
// over all hosts.
struct Timeline
{
    std::map<std::string, std::vector<double>> starts;
    int mostOpen = 0;
};

// Each request adds +1 at its start and -1 at its end, and these events are sorted by time. At
// equal times -1 sorts first, so a request ending as another starts is not counted as overlapping.
// For example, requests over [0,1] and [0.5,2] give a peak of 2.
Timeline timelineOf(const Json &log)
{
    Timeline timeline;
    std::vector<std::pair<double, int>> events;
    for (const Json &request : log["requests"]) {
        timeline.starts[request["host"]].push_back(request["start"]);
        events.emplace_back(request["start"], 1);
        events.emplace_back(request["end"], -1);
    }
    std::sort(events.begin(), events.end());
    int open = 0;
    for (const auto &[time, change] : events)
        timeline.mostOpen = std::max(timeline.mostOpen, open += change);
    for (auto &[host, starts] : timeline.starts)
        std::sort(starts.begin(), starts.end());
    return timeline;
}

TEST_F(CheckExternal, HostsAreAskedTogetherEachWithinItsLimits)
{
    std::string page;
    // Three hosts with six links each; each answer is held for the 300 ms that the path names.
    for (const std::string host : {"one.test", "two.test", "three.test"})
        for (int i = 0; i < 6; ++i)
            page += "<a href=\"http://" + host + "/slow/300/" + std::to_string(i) + "\">x</a>\n";
    site.write("index.htm", page);

    ProgramResult run = check({"--dir", site.path(), "--check-external", "--no-cache"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    Json log = requests();
    EXPECT_EQ(log["requests"].size(), 18u);
    // Each host had exactly two open, never more, and the hosts overlapped.
    EXPECT_EQ(log["most_open"], Json({{"one.test", 2}, {"two.test", 2}, {"three.test", 2}}));
    EXPECT_GE(timelineOf(log).mostOpen, 4);

    // One at a time, a quarter second apart.
    run = check({"--dir", site.path(), "--check-external", "--no-cache", "--host-limit", "1",
                 "--host-delay", "250"});
    EXPECT_EQ(run.status, 0) << run.err;
    log = requests();
    EXPECT_EQ(log["most_open"], Json({{"one.test", 1}, {"two.test", 1}, {"three.test", 1}}));
    for (const auto &[host, starts] : timelineOf(log).starts) {
        ASSERT_EQ(starts.size(), 6u) << host;
        for (std::size_t i = 1; i < starts.size(); ++i)
            EXPECT_GE(starts[i] - starts[i - 1], 0.29) << host; // the answer's 300 ms at least
    }

    // Four at once, their starts a quarter second apart.
    run = check({"--dir", site.path(), "--check-external", "--no-cache", "--host-limit", "4",
                 "--host-delay", "250"});
    EXPECT_EQ(run.status, 0) << run.err;
    log = requests();
    for (const auto &[host, starts] : timelineOf(log).starts)
        for (std::size_t i = 1; i < starts.size(); ++i)
            EXPECT_GE(starts[i] - starts[i - 1], 0.24) << host;
    for (const auto &[host, most] : log["most_open"].items())
        EXPECT_LE(most.get<int>(), 4) << host;
}

TEST_F(CheckExternal, TheCacheKeepsWhatAnsweredAndOnlyThat)
{
    site.write("index.htm", "<a href=\"http://example.test/ok\">\n"
                            "<a href=\"http://example.test/missing\">\n"
                            "<a href=\"http://example.test/r/301/ok\">\n");
    const std::string cacheDir = home.path() + "cache/orvane/";
    const std::string moved = site.path() +
                              "index.htm:3: http://example.test/r/301/ok: moved permanently to "
                              "http://example.test/ok\n";
    const std::string missing =
        site.path() + "index.htm:2: http://example.test/missing: HTTP 404\n";

    const std::vector<std::string> arguments = {"--dir", site.path(), "--check-external"};
    // On the first run /ok is asked twice, once for itself and once at the end of /r/301/ok.
    ProgramResult run = check(arguments);
    EXPECT_EQ(run.out, missing + moved);
    EXPECT_EQ(
        asked(requests()),
        (std::map<std::string, int>{{"HEAD /ok", 2}, {"HEAD /missing", 1}, {"HEAD /r/301/ok", 1}}));

    // The successes come from the cache, moves included; the failure is
    // asked again.
    run = check(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, missing + moved);
    // Two of the three addresses come from the cache, /ok and the move; /missing is asked again.
    EXPECT_NE(run.err.find("(3 addresses, 2 from the cache)"), std::string::npos) << run.err;
    EXPECT_EQ(asked(requests()), (std::map<std::string, int>{{"HEAD /missing", 1}}));
    // Written through a temporary file and a rename: nothing else is left.
    EXPECT_EQ(home.allNames("cache/orvane"), std::vector<std::string>{"web-links"});

    // Too old, or not to be used: asked again.
    for (const std::vector<std::string> &more :
         {std::vector<std::string>{"--cache-age", "0"}, std::vector<std::string>{"--no-cache"}}) {
        // Each extra option is tried on a cache holding only /ok, stamped 1. --cache-age 0 treats
        // even that entry as too old, and --no-cache ignores the cache, so both runs ask for all
        // three addresses.
        std::vector<std::string> again = arguments;
        again.insert(again.end(), more.begin(), more.end());
        // Removing the file first makes the next run start from exactly this content.
        std::filesystem::remove(cacheDir + "web-links");
        home.write("cache/orvane/web-links",
                   "orvane web cache 1\n1\thttp://example.test/ok\t\n"); // from 1970
        run = check(again);
        EXPECT_EQ(run.out, missing + moved) << more[0];
        EXPECT_EQ(asked(requests()).size(), 3u) << more[0];
    }
    // --no-cache left the file as it found it.
    EXPECT_EQ(home.read("cache/orvane/web-links"),
              "orvane web cache 1\n1\thttp://example.test/ok\t\n");

    // Without XDG_CACHE_HOME, or with one that is not absolute, the cache
    // is in the home's .cache.
    for (const std::string &variable : {std::string(), std::string("relative/cache")}) {
        // With the empty value, check still sets XDG_CACHE_HOME, to the empty string.
        cacheHome = variable;
        // Clearing home makes the first run below start with no cache and ask for all three
        // addresses; the second run then asks only the failure again.
        std::filesystem::remove_all(home.path() + "home");
        check(arguments);
        EXPECT_TRUE(home.read("home/.cache/orvane/web-links").starts_with("orvane web cache 1\n"));
        EXPECT_EQ(asked(requests()).size(), 3u);
        check(arguments);
        EXPECT_EQ(asked(requests()), (std::map<std::string, int>{{"HEAD /missing", 1}}));
    }
    // Restored for the damaged-cache cases, which write below home/cache.
    cacheHome = home.path() + "cache";

    // A damaged cache is passed over and written whole again.
    for (const std::string &damaged :
         {std::string("\x00\x01garbage", 9), std::string("orvane web cache 1\nnot a line\n"),
          std::string("orvane web cache 1\n99999999999999999999\thttp://example.test/ok\t\n")}) {
        home.write("cache/orvane/web-links", damaged);
        run = check(arguments);
        EXPECT_EQ(run.out, missing + moved);
        EXPECT_EQ(asked(requests()).size(), 3u);
        const std::string rewritten = home.read("cache/orvane/web-links");
        EXPECT_TRUE(rewritten.starts_with("orvane web cache 1\n")) << rewritten;
        EXPECT_NE(rewritten.find("\thttp://example.test/r/301/ok\thttp://example.test/ok\n"),
                  std::string::npos);
        // Failures are never written to the cache, so the rewritten file has no /missing line.
        EXPECT_EQ(rewritten.find("missing"), std::string::npos);
    }
}

// The JUnit report read back by Python's XML parser: the suite's counts,
// then each case as "name:failures" with each failure's type.
std::string junitShape(const std::string &file)
{
    // The script prints the suite's tests, failures and errors, then one line per case: its name,
    // each failure as type@message joined by " | ", and " +out" when the case has system-out.
    static const char *const script = R"(
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
assert root.tag == "testsuites", root.tag
suites = root.findall("testsuite")
assert len(suites) == 1
suite = suites[0]
print(suite.get("tests"), suite.get("failures"), suite.get("errors"))
for case in suite.findall("testcase"):
    kinds = [f.get("type") + "@" + f.get("message") for f in case.findall("failure")]
    out = case.findtext("system-out") or ""
    print(case.get("name") + ": " + " | ".join(kinds) + (" +out" if out else ""))
)";
    // env finds python3 on PATH. A failed assertion in the script makes the status non-zero.
    const ProgramResult parsed =
        testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, file});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    return parsed.out;
}

TEST_F(CheckExternal, JunitHasACaseForEachPageAndAFailureForEachBrokenLink)
{
    site.write("a.htm", "<a href=\"b.htm\">\n<a href=\"http://example.test/missing\">\n"
                        "<img src=\"none.gif\">\n");
    site.write("b.htm", "<a href=\"a.htm\">\n");
    // A file name with a space and an ampersand, which the XML must escape and the parser must
    // give back.
    site.write("sub/c & d.htm",
               "<a href=\"http://example.test/r/301/ok\">\n<a href=\"#nowhere\">\n");
    const ProgramResult run =
        check({"--tree", site.path(), "--check-external", "--no-cache", "--format", "junit"});
    EXPECT_EQ(run.status, 1) << run.err;
    home.write("report.xml", run.out);
    // "3 3 0" means three pages as cases, three failures (two in a.htm and one in sub/c & d.htm)
    // and no errors; b.htm has no failure.
    EXPECT_EQ(junitShape(home.path() + "report.xml"),
              "3 3 0\n"
              "a.htm: http-status@line 2: http://example.test/missing: HTTP 404 | "
              "no-such-file@line 3: none.gif: no such file\n"
              "b.htm: \n"
              "sub/c & d.htm: no-such-anchor@line 2: #nowhere: no such anchor +out\n");
}

// What SARIF 2.1.0's schema asks of the objects the report uses: their
// required properties, and no property the schema does not define (each
// of these objects forbids others).
void expectOnly(const Json &object, const std::set<std::string> &allowed,
                const std::set<std::string> &required, const std::string &what)
{
    // A failed ASSERT returns only from this helper, so the caller goes on with its other checks.
    ASSERT_TRUE(object.is_object()) << what;
    for (const auto &[key, value] : object.items())
        EXPECT_TRUE(allowed.count(key)) << what << " has " << key;
    for (const std::string &key : required)
        EXPECT_TRUE(object.contains(key)) << what << " lacks " << key;
}

void expectMessage(const Json &message, const std::string &what)
{
    expectOnly(message, {"text", "markdown", "id", "arguments", "properties"}, {}, what);
    ASSERT_TRUE(message.contains("text") && message["text"].is_string()) << what;
}

// Accepts a non-empty string with no control character, space, non-ASCII byte or character that a
// URI must percent-encode. For example, "sub/c d.htm" fails and "sub/c%20d.htm" passes.
bool isUriReference(const std::string &uri)
{
    return !uri.empty() && std::none_of(uri.begin(), uri.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F ||
               c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
               c == '|' || c == '}';
    });
}

// The checks of the schema for the parts of a log this report writes.
void expectSarif(const Json &log)
{
    expectOnly(log, {"$schema", "version", "runs", "inlineExternalProperties", "properties"},
               {"version", "runs"}, "log");
    EXPECT_EQ(log["version"], "2.1.0");
    ASSERT_TRUE(log["runs"].is_array());
    ASSERT_EQ(log["runs"].size(), 1u);
    const Json &run = log["runs"][0];
    expectOnly(run,
               {"tool", "invocations", "originalUriBaseIds", "results", "artifacts", "properties",
                "automationDetails", "columnKind", "language"},
               {"tool"}, "run");
    expectOnly(run["tool"], {"driver", "extensions", "properties"}, {"driver"}, "tool");
    const Json &driver = run["tool"]["driver"];
    expectOnly(driver,
               {"name", "version", "semanticVersion", "informationUri", "rules", "properties",
                "fullName", "organization"},
               {"name"}, "driver");
    EXPECT_EQ(driver["name"], "orvane");
    EXPECT_EQ(driver["version"], ORVANE_VERSION);
    std::set<std::string> ids;
    for (const Json &rule : driver["rules"]) {
        expectOnly(rule,
                   {"id", "name", "shortDescription", "fullDescription", "defaultConfiguration",
                    "helpUri", "help", "properties"},
                   {"id"}, "rule");
        // insert's second is false for a repeated id, so each rule id must be unique.
        EXPECT_TRUE(ids.insert(rule["id"].get<std::string>()).second) << rule["id"];
        expectMessage(rule["shortDescription"], "rule's description");
        expectOnly(rule["defaultConfiguration"], {"enabled", "level", "rank", "parameters"}, {},
                   "configuration");
    }
    for (const auto &[name, base] : run["originalUriBaseIds"].items()) {
        expectOnly(base, {"uri", "uriBaseId", "index", "description", "properties"}, {}, name);
        const std::string uri = base["uri"];
        // Each base must be an absolute file URI of a directory, so the result URIs resolve
        // against it.
        EXPECT_TRUE(uri.starts_with("file:///") && uri.ends_with("/") && isUriReference(uri))
            << uri;
    }
    for (const Json &invocation : run["invocations"]) {
        expectOnly(invocation,
                   {"executionSuccessful", "toolExecutionNotifications", "exitCode", "commandLine",
                    "properties"},
                   {"executionSuccessful"}, "invocation");
        for (const Json &notification : invocation["toolExecutionNotifications"]) {
            expectOnly(notification, {"message", "level", "locations", "descriptor", "properties"},
                       {"message"}, "notification");
            expectMessage(notification["message"], "notification's message");
        }
    }
    for (const Json &result : run["results"]) {
        expectOnly(result, {"ruleId", "ruleIndex", "level", "message", "locations", "properties"},
                   {"message"}, "result");
        expectMessage(result["message"], "result's message");
        const std::set<std::string> levels = {"none", "note", "warning", "error"};
        EXPECT_TRUE(levels.count(result["level"].get<std::string>()));
        // ruleIndex must point at the rule whose id the result names.
        const std::size_t index = result["ruleIndex"];
        ASSERT_LT(index, driver["rules"].size());
        EXPECT_EQ(driver["rules"][index]["id"], result["ruleId"]);
        for (const Json &location : result["locations"]) {
            expectOnly(location, {"physicalLocation", "id", "message", "properties"}, {},
                       "location");
            const Json &physical = location["physicalLocation"];
            expectOnly(physical, {"artifactLocation", "region", "contextRegion", "properties"}, {},
                       "physical location");
            expectOnly(physical["artifactLocation"], {"uri", "uriBaseId", "index", "properties"},
                       {}, "artifact location");
            // Each result's artifact names a base that the run defines.
            EXPECT_TRUE(run["originalUriBaseIds"].contains(
                physical["artifactLocation"]["uriBaseId"].get<std::string>()));
            EXPECT_TRUE(isUriReference(physical["artifactLocation"]["uri"]));
            if (physical.contains("region")) {
                expectOnly(physical["region"], {"startLine", "startColumn", "endLine"}, {},
                           "region");
                EXPECT_GE(physical["region"]["startLine"].get<int>(), 1);
            }
        }
    }
}

TEST_F(CheckExternal, SarifHasARuleForEachKindAndAResultForEachFinding)
{
    site.write("a.htm", "<a href=\"b.htm\">\n<a href=\"http://example.test/missing\">\n"
                        "<img src=\"none.gif\">\n");
    site.write("b.htm", "<a href=\"a.htm\">\n");
    site.write("sub/c d.htm", "<a href=\"http://example.test/r/308/ok\">\n"
                              "<a href=\"https://secure.test/\">\n");
    const ProgramResult run =
        check({"--tree", site.path(), "--check-external", "--no-cache", "--format", "sarif"});
    EXPECT_EQ(run.status, 1) << run.err;
    const Json log = Json::parse(run.out);
    expectSarif(log);

    // One line each: URI, line, rule, level and message.
    std::vector<std::string> results;
    for (const Json &result : log["runs"][0]["results"]) {
        const Json &physical = result["locations"][0]["physicalLocation"];
        std::string message = result["message"]["text"];
        // The tail of the TLS message varies, so it is cut to a fixed form before comparing.
        if (message.starts_with("TLS: "))
            message = "TLS: ...";
        results.push_back(physical["artifactLocation"]["uri"].get<std::string>() + ":" +
                          std::to_string(physical["region"]["startLine"].get<int>()) + " " +
                          result["ruleId"].get<std::string>() + " " +
                          result["level"].get<std::string>() + " " + message);
    }
    // The links between a.htm and b.htm are sound, so they give no results. The space in the file
    // name comes back encoded as %20.
    EXPECT_EQ(results, (std::vector<std::string>{
                           "a.htm:2 http-status error HTTP 404",
                           "a.htm:3 no-such-file error no such file",
                           "sub/c%20d.htm:1 moved-permanently warning moved permanently to "
                           "http://example.test/ok",
                           "sub/c%20d.htm:2 tls error TLS: ...",
                       }));
    std::set<std::string> rules;
    for (const Json &rule : log["runs"][0]["tool"]["driver"]["rules"])
        rules.insert(rule["id"]);
    // Every kind must have a rule even when no result uses it, such as rate-limited here.
    for (const std::string kind :
         {"no-such-file", "no-such-anchor", "http-status", "timed-out", "no-such-host",
          "connection-refused", "tls", "too-many-redirects", "rate-limited", "moved-permanently"})
        EXPECT_TRUE(rules.count(kind)) << kind;
}

TEST_F(CheckExternal, AnInterruptEndsTheWaitForAnswers)
{
    site.write("index.htm", "<a href=\"http://one.test/hang\">\n<a href=\"http://two.test/hang\">\n"
                            "<a href=\"http://one.test/ok\">\n");
    const auto start = std::chrono::steady_clock::now();
    // timeout sends SIGINT after 1.5 s, and --preserve-status passes on the program's own status.
    // 130 is 128 plus SIGINT's number, 2.
    const ProgramResult run = check({"--dir", site.path(), "--check-external", "--timeout", "60"},
                                    {"/usr/bin/timeout", "--preserve-status", "-s", "INT", "1.5"});
    // Ten seconds is far below the 60-second timeout, so passing shows that the interrupt cut the
    // wait short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(run.status, 130) << run.err;
    // What was not answered is not reported as broken.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("0 of 3 web links are broken, 0 moved (3 addresses, 0 from the "
                           "cache), not all asked."),
              std::string::npos)
        << run.err;
    // The answer that came is kept; the others are asked again next time.
    const std::string cache = home.read("cache/orvane/web-links");
    // /ok on one.test answered before the interrupt and is cached; the hanging addresses are not.
    EXPECT_NE(cache.find("\thttp://one.test/ok\t"), std::string::npos) << cache;
    EXPECT_EQ(cache.find("hang"), std::string::npos) << cache;
}

TEST_F(CheckExternal, OptionsThatDoNotFitAreRefused)
{
    site.write("index.htm", "<a href=\"http://example.test/ok\">\n");
    // Each set should end with status 2 before any request is made. The sets are: two output
    // formats at once, an unknown format, options that need --check-external given without it, a
    // cache age of 1y, and a host limit of 0.
    const std::vector<std::vector<std::string>> refused = {
        {"--format", "junit", "--json"},
        {"--format", "yaml"},
        {"--timeout", "1"},
        {"--redirects-to", home.path() + "x"},
        {"--check-external", "--cache-age", "1y"},
        {"--check-external", "--host-limit", "0"},
    };
    for (std::vector<std::string> arguments : refused) {
        arguments.insert(arguments.begin(), {"--dir", site.path()});
        // arguments[2] is the first option after --dir and the folder, which names the case when
        // it fails.
        EXPECT_EQ(check(arguments).status, 2) << arguments[2];
    }
    EXPECT_TRUE(requests()["requests"].empty());

    // --format json is --json; durations take their units.
    const ProgramResult run =
        check({"--dir", site.path(), "--check-external", "--cache-age", "2h", "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Json object = Json::parse(run.out);
    // The JSON report counts the one distinct web address and lists no problems.
    EXPECT_EQ(object["web"]["addresses"], 1);
    EXPECT_EQ(object["web"]["problems"], Json::array());
}

// Maps curl result codes, with the OS errno where it decides the kind, to the engine's failure
// kinds without any network.
TEST(CurlFailures, EachTransportFailureHasItsKind)
{
    using engine::web::FetchError;
    const struct
    {
        CURLcode code;
        long osErrno;
        FetchError kind;
    } cases[] = {
        {CURLE_OK, 0, FetchError::None},
        {CURLE_OPERATION_TIMEDOUT, 0, FetchError::TimedOut},
        {CURLE_COULDNT_RESOLVE_HOST, 0, FetchError::NoSuchHost},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, FetchError::ConnectionRefused},
        // Unreachable is not refused.
        {CURLE_COULDNT_CONNECT, ENETUNREACH, FetchError::Other},
        {CURLE_PEER_FAILED_VERIFICATION, 0, FetchError::Tls},
        {CURLE_SSL_CONNECT_ERROR, 0, FetchError::Tls},
        {CURLE_GOT_NOTHING, 0, FetchError::Other},
        {CURLE_RECV_ERROR, 0, FetchError::Other},
        // A proxy that does not resolve is not the page's host.
        {CURLE_COULDNT_RESOLVE_PROXY, 0, FetchError::Other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::fetchErrorOf(c.code, c.osErrno), c.kind) << c.code;
}

} // namespace
