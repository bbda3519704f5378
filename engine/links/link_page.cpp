/*
 * Builds an HTML page linking each file of one directory and writes it in one go. The files are
 * listed first, then the page is filled from fixed parts, the title and each escaped name, and
 * then handed whole to the file services. The listener may stop the run between names, and then
 * nothing is written.
 */
#include "engine/links/link_page.h"

#include "engine/files/file_services.h"

#include <string_view>
#include <vector>

namespace engine {

namespace {

constexpr std::string_view pageTop1 = "<html><head><title>";
constexpr std::string_view pageTop2 = "</title></head>\r\n\r\n"
                                      "<body bgcolor=\"#ffffff\">\r\n\r\n"
                                      "<center><font face=\"Arial\" size=\"4\">";
// No blank before size= in the second font tag: pages made by earlier
// versions read that way, and users compare them byte for byte.
constexpr std::string_view pageTop3 = "</font></center>\r\n"
                                      "<hr width=45%>\r\n\r\n"
                                      "<font face=\"Arial\"size=\"2\">\r\n"
                                      "\r\n<ol>\r\n";
constexpr std::string_view itemStart = "  <li><a href=\"";
constexpr std::string_view itemMiddle = "\">";
constexpr std::string_view itemEnd = "</a>\r\n";
constexpr std::string_view pageEnd = "</ol>\r\n\r\n</font>\r\n</body></html>\r\n";

// Writes name with & < > and double quotes as entities and every other byte as it is, so "a&b"
// becomes "a&amp;b".
void appendEscaped(std::string &out, const std::string &name)
{
    for (const char c : name) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

LinkPageReport WriteLinkPage(FileServices &files, const std::string &directory,
                             const std::string &pattern, const std::string &fileName,
                             const std::string &title, RunListener &listener)
{
    LinkPageReport report;
    report.pagePath = directory + fileName;

    // Records the failure, tells the listener and returns the report as it stands, so linkCount is
    // still zero.
    const auto fail = [&](const std::string &path, const std::string &reason) {
        report.failed.push_back({path, reason});
        listener.fileFailed(report.failed.back());
        return report;
    };
    std::string error;
    std::vector<std::string> names;
    if (!files.listFiles(directory, pattern, names, error))
        return fail(directory, error);

    // The title goes in twice, in the title tag and the heading, and each name twice, as href and
    // as link text. Names with characters to escape make the page longer, so this is only a
    // starting capacity.
    std::size_t size =
        pageTop1.size() + pageTop2.size() + pageTop3.size() + pageEnd.size() + 2 * title.size();
    for (const std::string &name : names)
        size += itemStart.size() + itemMiddle.size() + itemEnd.size() + 2 * name.size();
    std::string page;
    page.reserve(size);

    page.append(pageTop1).append(title).append(pageTop2).append(title).append(pageTop3);
    std::string fullPath;
    StopLatch stopped(&listener);
    for (const std::string &name : names) {
        // Checked before each name, so a stop leaves the page unwritten and linkCount zero.
        if (stopped()) {
            report.stopped = true;
            return report;
        }
        fullPath.assign(directory).append(name);
        listener.fileReached(fullPath);
        page.append(itemStart);
        appendEscaped(page, name);
        page.append(itemMiddle);
        appendEscaped(page, name);
        page.append(itemEnd);
    }
    page.append(pageEnd);

    if (!files.writeFile(report.pagePath, page, error))
        return fail(report.pagePath, error);
    // Set only once the write has succeeded.
    report.linkCount = names.size();
    return report;
}

} // namespace engine
