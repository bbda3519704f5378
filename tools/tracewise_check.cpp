// The Check menu: the broken links, the orphan pages or the links to one page
// of the directory or the tree the controls show, or the broken links with
// the web links that fail, listed in the map box in the map's form while the
// counters follow the check.
#include "engine/files/wildcard.h"
#include "engine/jobs/check_job.h"
#include "engine/links/link_check.h"
#include "platform/http/curl_fetcher.h"
#include "platform/http/web_cache_place.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/failure_list.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/run_progress.h"
#include "tools/frm_tracewise.h"
#include "tools/map_document.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// The check's side of the window during a run: the three counters show pages
// checked, links checked and broken references found, and each broken
// reference joins the map box as it is found, when those are what is listed.
//
// While the web is asked, the links counter adds the web addresses answered
// and the bad counter those that fail; Escape is heard between answers too,
// however long one takes.
class frmTracewise::CheckProgress : public platform::RunProgress<engine::CheckListener>,
                                    public engine::web::WebListener
{
public:
    CheckProgress(frmTracewise &window, bool listBroken)
        : RunProgress(&window)
        , m_window(window)
        , m_listBroken(listBroken)
    {
    }

    void fileReached(const std::string &path) override { noteFile(path); }
    void pagesCheckedChanged(std::int64_t count) override
    {
        m_pages = count;
        pace();
    }
    void linksCheckedChanged(std::int64_t count) override
    {
        m_links = count;
        pace();
    }
    void brokenLinkFound(const engine::BrokenLink &broken) override
    {
        if (m_listBroken) {
            m_window.m_map.setEncoding(broken.encoding);
            m_window.m_map.addLine(broken.where.page, brokenLinkText(broken));
        }
    }
    void brokenFoundChanged(std::int64_t count) override
    {
        m_broken = count;
        pace();
    }
    void addressChecked(const std::string &url, const engine::web::WebResult &result, std::int64_t,
                        std::int64_t) override
    {
        noteFile(url);
        ++m_links;
        if (result.broken())
            ++m_broken;
        pace();
    }
    bool stopAsked() override
    {
        pace();
        return RunProgress::stopAsked();
    }

    // A check line's text after "page: ": the link as written, its line and
    // the reason.
    static std::string brokenLinkText(const engine::BrokenLink &broken)
    {
        return broken.where.link + " (line " + std::to_string(broken.where.line) + ": " +
               std::string(engine::problemText(broken.problem)) + ")";
    }

protected:
    void repaint() override
    {
        m_window.lblFileCounter->setText(QString::number(m_pages));
        m_window.lblLinkCounter->setText(QString::number(m_links));
        m_window.lblFileWithFound->setText(QString::number(m_broken));
        m_window.showNewMapLines();
    }

private:
    frmTracewise &m_window;
    bool m_listBroken;
    std::int64_t m_pages = 0;
    std::int64_t m_links = 0;
    std::int64_t m_broken = 0;
};

bool frmTracewise::checkRequest(engine::jobs::CheckRequest &request)
{
    const std::string pattern = platform::toBytes(txtExtension->text());
    if (engine::isEmptyPattern(pattern)) {
        m_dialogs.message(this, tr("What file types do you want to check ?"),
                          platform::Dialogs::Plain, QString());
        return false;
    }
    request.scope =
        engine::RunScope::ofDirectory(filMap->runDirectory(), pattern, optTree->isChecked());
    // The map box takes them as they are found.
    request.options.keepBroken = false;
    return true;
}

void frmTracewise::mnuBrokenLinks_Click()
{
    engine::jobs::CheckRequest request;
    if (!checkRequest(request))
        return;
    const engine::jobs::CheckOutcome outcome = checkJob(request, CheckList::Broken);
    tellCheckOutcome(outcome, CheckList::Broken, request.options.linksTo);
}

void frmTracewise::mnuOrphanPages_Click()
{
    engine::jobs::CheckRequest request;
    if (!checkRequest(request))
        return;
    request.options.findOrphans = true;
    const engine::jobs::CheckOutcome outcome = checkJob(request, CheckList::Orphans);
    tellCheckOutcome(outcome, CheckList::Orphans, request.options.linksTo);
}

void frmTracewise::mnuLinksHere_Click()
{
    engine::jobs::CheckRequest request;
    if (!checkRequest(request))
        return;
    std::string page = pageInHand();
    if (page.empty()) {
        page = platform::pathFromText(m_dialogs.inputBox(
            this,
            tr("Which page do you want the links to? (its path, or its name in the directory)"),
            tr("Tracewise - Links to This Page")));
        if (page.empty())
            return;
        if (page.front() != '/')
            page.insert(0, request.scope.directory);
    }
    request.options.linksTo = page;
    const engine::jobs::CheckOutcome outcome = checkJob(request, CheckList::LinksHere);
    tellCheckOutcome(outcome, CheckList::LinksHere, request.options.linksTo);
}

void frmTracewise::mnuExternalLinks_Click()
{
    engine::jobs::CheckRequest request;
    if (!checkRequest(request))
        return;
    request.web.check = true;
    std::string error;
    // Without a cache every address is asked: slower, not wrong.
    request.web.cacheFile = platform::webCacheFile(error);
    platform::CurlFetcher fetcher("orvane/" ORVANE_VERSION);
    const engine::jobs::CheckOutcome outcome = checkJob(request, CheckList::External, &fetcher);
    tellCheckOutcome(outcome, CheckList::External, request.options.linksTo);
}

engine::jobs::CheckOutcome frmTracewise::checkJob(const engine::jobs::CheckRequest &request,
                                                  CheckList list, engine::web::UrlFetcher *fetcher)
{
    clearMap();
    showCheckLabels(true);
    for (QLabel *counter : {lblFileCounter, lblFileWithFound, lblLinkCounter})
        counter->setText(QStringLiteral("0"));
    engine::jobs::CheckOutcome outcome;
    {
        const platform::BusyCursor busy(this);
        m_mapping = true;
        mnuCheck->setEnabled(false);
        CheckProgress progress(*this, list == CheckList::Broken || list == CheckList::External);
        outcome = engine::jobs::CheckJob(m_files, request, fetcher).run(&progress, &progress);
        const engine::CheckReport &report = outcome.report;
        // A web link's reason is known once its address answered, after
        // every page: they follow the local ones.
        for (const engine::jobs::WebLink &link : outcome.web.problems)
            m_map.addLine(link.where.page, link.where.link + " (line " +
                                               std::to_string(link.where.line) + ": " +
                                               engine::web::reasonText(link.result) + ")");
        if (list == CheckList::Orphans)
            for (const std::string &page : report.orphans)
                m_map.addLine(page, tr("(no other page links here)").toStdString());
        for (const engine::LinkReference &reference : report.linksTo)
            m_map.addLine(reference.page,
                          reference.link + " (line " + std::to_string(reference.line) + ")");
        progress.show();
        m_mapping = false;
        mnuCheck->setEnabled(true);
    }
    if (m_map.lineCount() > 0)
        mnuSearch->setEnabled(true);
    setWindowTitle(caption);
    return outcome;
}

void frmTracewise::tellCheckOutcome(const engine::jobs::CheckOutcome &outcome, CheckList list,
                                    const std::string &page)
{
    platform::FailureList notRead;
    notRead.addGroup(tr("These could not be read and were not checked:"), outcome.report.failed);
    m_dialogs.message(this, checkSummary(outcome, list, page), platform::Dialogs::Information,
                      caption, notRead.text());
}

QString frmTracewise::checkSummary(const engine::jobs::CheckOutcome &outcome, CheckList list,
                                   const std::string &page) const
{
    const engine::CheckReport &report = outcome.report;
    const engine::jobs::WebReport &web = outcome.web;
    // A stopped check tells what it checked; orphans need every page read.
    QString text =
        report.stopped ? platform::stoppedAfter(report.pagesChecked) + lineBreak : QString();
    text += tr("%1 broken links were found in %2 links of %3 pages checked.")
                .arg(report.brokenFound)
                .arg(report.linksChecked)
                .arg(report.pagesChecked) +
            lineBreak;
    if (web.checked)
        text += tr("%1 of %2 web links are broken, %3 moved permanently (%4 addresses, %5 "
                   "from the cache).")
                    .arg(web.broken)
                    .arg(web.links)
                    .arg(web.moved)
                    .arg(web.addresses)
                    .arg(web.cached);
    else
        text += tr("%1 external links were counted, not followed.").arg(report.externalFound);
    if (web.stopped)
        text += lineBreak + tr("The check was stopped before every address answered.");
    if (list == CheckList::Orphans && report.stopped)
        text += lineBreak + lineBreak + tr("Orphan pages are found only by a whole check.");
    else if (list == CheckList::Orphans)
        text += lineBreak + lineBreak +
                tr("%1 pages have no link from another page.").arg(report.orphans.size());
    else if (list == CheckList::LinksHere)
        text += lineBreak + lineBreak +
                tr("%1 links lead to %2.").arg(report.linksTo.size()).arg(platform::showName(page));
    return text;
}

std::string frmTracewise::pageInHand() const
{
    if (m_map.held() || txtMap->document()->isEmpty())
        return std::string();
    const QTextCursor cursor = txtMap->textCursor();
    const QString block = cursor.block().text();
    const qsizetype at = cursor.positionInBlock();
    // Several map lines share a block, apart by LineSeparator.
    const qsizetype start = at == 0 ? 0 : block.lastIndexOf(QChar::LineSeparator, at - 1) + 1;
    qsizetype end = block.indexOf(QChar::LineSeparator, at);
    if (end < 0)
        end = block.size();
    // The map's own bytes of the line's path while the box holds its lines
    // as taken, linesPerBlock to a block: the shown form of a name that is
    // not UTF-8, or that holds ": ", does not give them back.
    std::string path;
    const std::int64_t number = std::int64_t{cursor.blockNumber()} * MapDocument::linesPerBlock +
                                block.left(start).count(QChar::LineSeparator);
    if (m_map.pathOfLine(number, path))
        return !path.empty() && path.front() == '/' ? path : std::string();
    const QString line = block.mid(start, end - start);
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon <= 0 || !line.startsWith(QDir::separator()))
        return std::string();
    return platform::pathFromText(line.left(colon));
}
