/*
 * Composes the text and details of the message that ends a replacement run from an
 * engine::ReplaceReport, and shows them through platform::Dialogs. replaceSummaryText adds one
 * line for each non-empty problem group, each naming only the first few files.
 * replaceSummaryDetails lists every failed and skipped file. ShowReplaceSummary passes both to one
 * message.
 */
#include "main/replace_summary.h"

#include "engine/runs/replace.h"
#include "platform/ui/codec.h"
#include "platform/ui/credits.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/failure_list.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace {

// A message names this many problem files at most; the rest are counted.
constexpr std::size_t namedAtMost = 3;

// Looks text up under the "ReplaceSummary" translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("ReplaceSummary", text);
}

QString shownPath(const engine::FileFailure &file)
{
    return platform::showName(file.path);
}

} // namespace

QString replaceSummaryText(std::int64_t hitCount, std::int64_t filesDone,
                           const engine::ReplaceReport &report, std::int64_t planned)
{
    const QString lineEnd = QStringLiteral("\r\n");
    QString text;
    // The stopped line counts every file the run took, whether written, failed or skipped: 4, 1
    // and 2 give 7.
    if (report.stopped)
        text = platform::stoppedAfter(
                   report.filesDone +
                       static_cast<std::int64_t>(report.failed.size() + report.skipped.size()),
                   planned) +
               lineEnd;
    // These counts come from the caller's hitCount and filesDone, not from the report.
    text += QString::number(hitCount) + tr(" change(s) in ") + QString::number(filesDone) +
            tr(" files completed.");
    if (!report.failed.empty())
        text +=
            lineEnd + platform::countedList(report.failed, tr("1 file could not be rewritten: "),
                                            tr("%1 files could not be rewritten: "),
                                            platform::failureName, namedAtMost);
    // Names that led to a file already rewritten are listed with a closing line saying each file
    // was rewritten only once.
    if (!report.sameFileAgain.empty())
        text += lineEnd +
                platform::countedList(
                    report.sameFileAgain,
                    tr("1 name led to a file already rewritten under another name: "),
                    tr("%1 names led to files already rewritten under other names: "),
                    [](const std::string &path) { return platform::showName(path); }, namedAtMost) +
                lineEnd + tr("Each file was rewritten once.");
    // Skipped files are named through shownPath, by path alone, with no reason.
    if (!report.skipped.empty())
        text += lineEnd + platform::countedList(report.skipped,
                                                tr("1 file holding a NUL byte was skipped: "),
                                                tr("%1 files holding a NUL byte were skipped: "),
                                                shownPath, namedAtMost);
    // Two line ends leave an empty line before the credit block.
    text += lineEnd + lineEnd + QStringLiteral("  --------- ") +
            QString::fromUtf8(platform::credits::webAddress) + QStringLiteral(" --------- ") +
            lineEnd + QStringLiteral("        by ") +
            QString::fromUtf8(platform::credits::authorName) + QStringLiteral(": ") +
            QString::fromUtf8(platform::credits::authorEmail);
    return text;
}

// Failed files come before skipped ones, each group under its own heading.
QString replaceSummaryDetails(const engine::ReplaceReport &report)
{
    platform::FailureList list;
    list.addGroup(tr("These files could not be rewritten:"), report.failed);
    list.addGroup(tr("These files hold a NUL byte and were skipped:"), report.skipped, false);
    return list.text();
}

void ShowReplaceSummary(platform::Dialogs &dialogs, QWidget *parent, std::int64_t hitCount,
                        std::int64_t filesDone, const engine::ReplaceReport &report,
                        std::int64_t planned)
{
    dialogs.message(parent, replaceSummaryText(hitCount, filesDone, report, planned),
                    platform::Dialogs::Information, tr("Orvane"), replaceSummaryDetails(report));
}

// Plain icon and an empty title, unlike the summary.
void tellPatternMissing(platform::Dialogs &dialogs, QWidget *parent)
{
    dialogs.message(parent, tr("What file types do you want to work with ?"),
                    platform::Dialogs::Plain, QString());
}
