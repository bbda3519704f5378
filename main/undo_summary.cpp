/*
 * Words the messages shown after an undo and after settling files that a cut-short run left half
 * rewritten. Each text is a count line plus one line for each non-empty group, naming its first
 * few files. Each details function lists every file of those groups through platform::FailureList.
 */
#include "main/undo_summary.h"

#include "engine/undo/undo_run.h"
#include "platform/ui/codec.h"
#include "platform/ui/failure_list.h"

#include <QCoreApplication>

namespace {

constexpr std::size_t namedAtMost = 3;

QString tr(const char *text)
{
    return QCoreApplication::translate("UndoSummary", text);
}

QString shownPath(const std::string &path)
{
    return platform::showName(path);
}

} // namespace

QString undoSummaryText(const engine::UndoReport &report)
{
    const QString lineEnd = QStringLiteral("\r\n");
    // Singular and plural are separate strings, so each can be translated whole.
    QString text = report.restored == 1 ? tr("1 file restored.")
                                        : tr("%1 files restored.").arg(report.restored);
    // A stopped undo counts the files it handled: 3 restored, 1 changed since and 1 failed give 5.
    // The restored line follows, then a note that the rest are kept.
    if (report.stopped)
        text =
            platform::stoppedAfter(static_cast<std::int64_t>(
                report.restoredFiles.size() + report.changedSince.size() + report.failed.size())) +
            lineEnd + text + lineEnd +
            tr("The files not yet restored are kept: undo again to finish.");
    if (!report.changedSince.empty())
        text += lineEnd + platform::countedList(
                              report.changedSince,
                              tr("1 file changed since the replacement was left as it is: "),
                              tr("%1 files changed since the replacement were left as they are: "),
                              shownPath, namedAtMost);
    // Failures end with a note that undoing again retries them.
    if (!report.failed.empty())
        text += lineEnd +
                platform::countedList(report.failed, tr("1 file could not be restored: "),
                                      tr("%1 files could not be restored: "), platform::failureName,
                                      namedAtMost) +
                lineEnd + tr("What could not be restored is kept: undo again to retry.");
    return text;
}

// The closing sentence follows the count: singular for one file, plural otherwise.
QString settledSummaryText(const std::vector<engine::FileRecovery> &settled)
{
    return platform::countedList(
               settled, tr("A run that was cut short had left 1 file half done: "),
               tr("A run that was cut short had left %1 files half done: "),
               [](const engine::FileRecovery &file) { return shownPath(file.path); }, namedAtMost) +
           QStringLiteral("\r\n") +
           (settled.size() == 1
                ? tr("It was put back from its backup, or kept if it was rewritten whole.")
                : tr("Each was put back from its backup, or kept if it was rewritten whole."));
}

QString settledSummaryDetails(const std::vector<engine::FileRecovery> &settled)
{
    platform::FailureList list;
    list.group(tr("What became of them:"));
    // Each file is listed with what became of it in place of a reason.
    for (const engine::FileRecovery &file : settled)
        list.add(file.path, file.what);
    return list.text();
}

QString undoSummaryDetails(const engine::UndoReport &report)
{
    platform::FailureList list;
    list.group(tr("Changed since the replacement, left as they are:"));
    // An empty reason makes each changed file show as its path alone.
    for (const std::string &path : report.changedSince)
        list.add(path, {});
    list.addGroup(tr("These files could not be restored:"), report.failed);
    return list.text();
}
