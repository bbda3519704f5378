/*
 * Lists the files a replacement would change (a preview) or did change (a review), with their
 * counts, and shows the chosen file's changed lines with the matched and replaced spans marked.
 * runPreview runs a ReplaceJob with dryRun set, and runReview runs a ReviewJob over the run kept
 * for undo. Both pass each file to addFile, which queues its row in m_unlisted; Progress calls
 * showCount at its pace, and showCount moves each batch into the tree. m_review decides whether
 * the other methods read m_request or m_run and m_reviewFiles. Replace Checked and Undo hand their
 * work to the routes and then review again, and Save Report writes the lines of every listed file
 * once more, one file at a time.
 */
#include "main/preview_window.h"

#include "engine/files/file_services.h"
#include "engine/text/line_changes.h"
#include "engine/text/pair_list.h"
#include "main/replace_summary.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_text_codec.h"
#include "platform/ui/run_progress.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// pathRole holds the path's own bytes as a QByteArray, so pathOf gets back exactly what the job
// reported, whatever the display name shows.
constexpr int pathRole = Qt::UserRole;
// reviewIndexRole holds the row's place in the order files were added; linesOf uses it to index
// m_reviewFiles.
constexpr int reviewIndexRole = Qt::UserRole + 1;
// hitsRole holds the count as a number, because column 1's text may carry the changed-since note.
constexpr int hitsRole = Qt::UserRole + 2;
// A file's lines pane shows this many changed lines at most: a file of one
// long line, or thousands of changes, would otherwise fill memory for
// nothing anyone reads.
constexpr std::size_t shownLinesAtMost = 2000;

// Inserts line as plain text, the spans in mark: the text is never taken for
// markup, whatever tags it holds.
void insertMarked(QTextCursor &cursor, const std::string &line,
                  const std::vector<engine::LineSpan> &spans, const platform::FileTextCodec &codec,
                  const QTextCharFormat &plain, const QTextCharFormat &mark)
{
    // Spans are byte offsets into line, taken in order, each after the one before. For "abcdef"
    // with one span at offset 2, size 2, this inserts "ab" plain, "cd" marked and then "ef" plain.
    // With no spans, the whole line goes in plain.
    const std::string_view bytes(line);
    std::size_t at = 0;
    for (const engine::LineSpan &span : spans) {
        cursor.insertText(codec.decode(bytes.substr(at, span.offset - at)), plain);
        cursor.insertText(codec.decode(bytes.substr(span.offset, span.size)), mark);
        at = span.offset + span.size;
    }
    cursor.insertText(codec.decode(bytes.substr(at)), plain);
}

// The options a run went under, as the main window's boxes name them, for
// the title and the report: under a pattern the texts alone would mislead.
// Empty for a literal run.
QString optionsNamed(const engine::MatchOptions &options)
{
    // With regex and keepCase set this gives " (Regular Expression, Keep Case)". The leading space
    // lets callers append it straight to a title or a report heading.
    QStringList names;
    if (options.regex)
        names << PreviewWindow::tr("Regular Expression");
    if (options.wholeWord)
        names << PreviewWindow::tr("Whole Word");
    if (options.keepCase)
        names << PreviewWindow::tr("Keep Case");
    return names.isEmpty()
               ? QString()
               : QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// "old with new", or for a list "a list of 3 pairs", whose old text is the
// whole list.
QString textsNamed(const std::string &oldText, const std::string &newText,
                   const engine::MatchOptions &options)
{
    // Under pairs, newText is not used: listNamed names the list from the old text alone.
    if (options.pairs)
        return platform::fromBytes(engine::listNamed(oldText));
    return PreviewWindow::tr("%1 with %2")
        .arg(platform::fromBytes(oldText), platform::fromBytes(newText));
}

} // namespace

// The window's side of a preview's or review's run: the paced title and
// counter, the hourglass's companion.
class PreviewWindow::Progress : public platform::RunProgress<engine::RunListener>
{
public:
    // The window is the progress's parent, and repaint and patternMissing both reach back into it
    // through m_window.
    explicit Progress(PreviewWindow &window)
        : platform::RunProgress<engine::RunListener>(&window)
        , m_window(window)
    {
    }
    void patternMissing(const std::string &) override
    {
        // Shown over this window rather than the main one, since the run was started here.
        tellPatternMissing(m_window.m_dialogs, &m_window);
    }
    // The files found go into the list at the pace of the title, a batch at
    // a time.
    void listed() { pace(); }

protected:
    // Each paced repaint flushes the queued rows into the tree and refreshes the count label.
    void repaint() override { m_window.showCount(); }

private:
    PreviewWindow &m_window;
};

PreviewWindow::PreviewWindow(platform::Dialogs &dialogs, engine::FileServices &files, Routes routes,
                             QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , m_dialogs(dialogs)
    , m_files(files)
    , m_routes(std::move(routes))
{
    setObjectName(QStringLiteral("frmPreview"));
    // Closing deletes the window, so nothing may keep a pointer to it past close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 520);

    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    // Counts and file names are shown as they are, never read as markup.
    lblCount->setTextFormat(Qt::PlainText);

    lstFiles = new QTreeWidget(this);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    lstFiles->setColumnCount(2);
    lstFiles->setHeaderLabels({tr("File"), tr("Changes")});
    lstFiles->setRootIsDecorated(false);
    lstFiles->setUniformRowHeights(true);
    lstFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lstFiles->header()->setStretchLastSection(false);
    lstFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Sizing a column to its contents measures every row at each insert,
    // which on a large tree costs more than the run.
    lstFiles->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    // The width is measured once from the widest text this column is given: seven digits and the
    // changed-since note.
    lstFiles->header()->resizeSection(1, lstFiles->fontMetrics().horizontalAdvance(QStringLiteral(
                                             "0000000, changed since: Undo leaves it")));
    lblCount->setBuddy(lstFiles);

    txtLines = new QPlainTextEdit(this);
    txtLines->setObjectName(QStringLiteral("txtLines"));
    txtLines->setReadOnly(true);
    txtLines->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Read-only text takes the focus by keyboard too, so its lines can be
    // read and scrolled without a mouse.
    txtLines->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // Tab then moves on to the buttons, as setTabOrder below expects.
    txtLines->setTabChangesFocus(true);
    txtLines->setAccessibleName(tr("Changed lines"));

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(lstFiles);
    splitter->addWidget(txtLines);

    cmdReplaceChecked = new QPushButton(tr("&Replace Checked"), this);
    cmdReplaceChecked->setObjectName(QStringLiteral("cmdReplaceChecked"));
    cmdUndo = new QPushButton(tr("&Undo"), this);
    cmdUndo->setObjectName(QStringLiteral("cmdUndo"));
    cmdSaveReport = new QPushButton(tr("&Save Report..."), this);
    cmdSaveReport->setObjectName(QStringLiteral("cmdSaveReport"));
    cmdClose = new QPushButton(tr("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    // Enter in the list must not replace: no button is a dialog's default.
    for (QPushButton *button : {cmdReplaceChecked, cmdUndo, cmdSaveReport, cmdClose})
        button->setAutoDefault(false);
    cmdReplaceChecked->setAccessibleName(tr("Replace Checked"));
    cmdUndo->setAccessibleName(tr("Undo"));
    cmdSaveReport->setAccessibleName(tr("Save Report"));
    cmdClose->setAccessibleName(tr("Close"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdReplaceChecked);
    buttons->addWidget(cmdUndo);
    buttons->addStretch();
    buttons->addWidget(cmdSaveReport);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblCount);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    setTabOrder(lstFiles, txtLines);
    setTabOrder(txtLines, cmdReplaceChecked);
    setTabOrder(cmdReplaceChecked, cmdUndo);
    setTabOrder(cmdUndo, cmdSaveReport);
    setTabOrder(cmdSaveReport, cmdClose);

    connect(lstFiles, &QTreeWidget::currentItemChanged, this, &PreviewWindow::lstFiles_Change);
    connect(cmdReplaceChecked, &QPushButton::clicked, this,
            &PreviewWindow::cmdReplaceChecked_Click);
    connect(cmdUndo, &QPushButton::clicked, this, &PreviewWindow::cmdUndo_Click);
    connect(cmdSaveReport, &QPushButton::clicked, this, &PreviewWindow::cmdSaveReport_Click);
    connect(cmdClose, &QPushButton::clicked, this, &PreviewWindow::cmdClose_Click);
    // Undo belongs only to a review; runPreview and runReview each set which of the two buttons
    // shows.
    cmdUndo->hide();
}

// The queued items have no tree yet, so they are deleted here. lstFiles->clear deletes those
// already listed.
void PreviewWindow::clearList()
{
    lstFiles->clear();
    qDeleteAll(m_unlisted);
    m_unlisted.clear();
    txtLines->clear();
    m_reviewFiles.clear();
    m_hits = 0;
}

// m_review is set before any addFile, because addFile reads it to decide on check boxes.
void PreviewWindow::runPreview(const engine::jobs::ReplaceRequest &request)
{
    m_review = false;
    m_request = request;
    // The copy is forced to a dry run, so a preview only counts and never writes;
    // cmdReplaceChecked_Click clears this on its own copy.
    m_request.dryRun = true;
    clearList();
    lstFiles->setAccessibleName(tr("Files the replacement would change"));
    cmdReplaceChecked->show();
    cmdUndo->hide();
    {
        // The braces end the progress and the busy cursor with the run, so the title and count
        // below are set after the hourglass is gone.
        Progress progress(*this);
        const platform::BusyCursor busy(this);
        engine::jobs::ReplaceJob job(m_files, m_request);
        job.prepare({});
        job.run(&progress, [&](const engine::jobs::FileChange &change) {
            addFile(change.path, change.hits, false);
            progress.listed();
        });
    }
    setWindowTitle(
        tr("Preview: %1").arg(textsNamed(m_request.oldText, m_request.newText, m_request.options)) +
        optionsNamed(m_request.options));
    // The last batch may not have reached a paced repaint; showCount lists it now.
    showCount();
}

void PreviewWindow::runReview()
{
    // Set before clearList and addFile, so the review's rows are made without check boxes.
    m_review = true;
    clearList();
    lstFiles->setAccessibleName(tr("Files the last replacement changed"));
    cmdReplaceChecked->hide();
    cmdUndo->show();
    engine::jobs::ReviewOutcome outcome;
    {
        Progress progress(*this);
        const platform::BusyCursor busy(this);
        engine::jobs::ReviewJob job(m_files);
        outcome = job.run(&progress, [&](const engine::jobs::ReviewFile &file) {
            addFile(file.path, file.hits, file.changedSince);
            progress.listed();
        });
    }
    // Kept for linesOf and the report, which read the reviewed run's texts, options and files
    // again later.
    m_run = outcome.run;
    m_reviewFiles = std::move(outcome.files);
    // Undo stays visible but is disabled when there is nothing pending to take back.
    cmdUndo->setEnabled(outcome.pending);
    // The title covers three cases: a pending run named by its texts, no run at all, or an undo
    // store that could not be read.
    setWindowTitle(
        outcome.pending
            ? tr("Review: %1").arg(textsNamed(m_run.oldText, m_run.newText, m_run.options)) +
                  optionsNamed(m_run.options)
        : outcome.storeError.empty() ? tr("Review: no replacement to undo")
                                     : tr("Review: the undo folder cannot be read"));
    showCount();
    // The message comes after the title and count are shown, so the window behind it is already
    // complete.
    if (!outcome.storeError.empty())
        m_dialogs.message(this,
                          tr("The replacement kept for undo cannot be read: %1.")
                              .arg(platform::fromBytes(outcome.storeError)),
                          platform::Dialogs::Exclamation, tr("Orvane"));
}

// Rows are only queued here, and listFound adds them to the tree in a batch.
void PreviewWindow::addFile(const std::string &path, std::int64_t hits, bool changedSince)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, platform::showName(path));
    item->setData(0, pathRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    item->setData(0, reviewIndexRole,
                  lstFiles->topLevelItemCount() + static_cast<int>(m_unlisted.size()));
    item->setData(0, hitsRole, static_cast<qlonglong>(hits));
    // Column 1 gives the note only for a reviewed file that changed after the run.
    item->setText(1, changedSince ? tr("%1, changed since: Undo leaves it").arg(hits)
                                  : QString::number(hits));
    // A review has no check boxes: its Undo takes the run back whole.
    if (m_review) {
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    } else {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
    }
    // m_hits grows here, before the row is listed, so a count shown mid-run covers every file
    // found so far.
    m_unlisted.append(item);
    m_hits += hits;
}

void PreviewWindow::listFound()
{
    if (m_unlisted.isEmpty())
        return;
    // Only the first batch selects a row, which fills the lines pane; later batches leave the
    // user's choice alone.
    const bool first = lstFiles->topLevelItemCount() == 0;
    lstFiles->addTopLevelItems(m_unlisted);
    m_unlisted.clear();
    if (first)
        lstFiles->setCurrentItem(lstFiles->topLevelItem(0));
}

void PreviewWindow::showCount()
{
    listFound();
    // The file count is read after the flush, so it matches m_hits, which includes every row
    // added.
    const int files = lstFiles->topLevelItemCount();
    lblCount->setText(
        (m_review ? tr("%1 change(s) in %2 files replaced") : tr("%1 change(s) in %2 files"))
            .arg(m_hits)
            .arg(files));
}

// row must be a listed row; topLevelItem gives null for any other.
std::string PreviewWindow::pathOf(int row) const
{
    const QByteArray bytes = lstFiles->topLevelItem(row)->data(0, pathRole).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// In a review no row is checkable, so this is used only by the preview's Replace Checked.
std::vector<std::string> PreviewWindow::checkedFiles() const
{
    std::vector<std::string> files;
    for (int row = 0; row < lstFiles->topLevelItemCount(); ++row)
        if (lstFiles->topLevelItem(row)->checkState(0) == Qt::Checked)
            files.push_back(pathOf(row));
    return files;
}

std::vector<engine::ChangedLine> PreviewWindow::linesOf(int row, std::string &error,
                                                        engine::TextEncoding &linesEncoding,
                                                        std::size_t atMost)
{
    // Reset first, so a return with no lines leaves a default encoding rather than that of the
    // previous row.
    linesEncoding = engine::TextEncoding();
    if (m_review) {
        const auto index =
            static_cast<std::size_t>(lstFiles->topLevelItem(row)->data(0, reviewIndexRole).toInt());
        // An index past the kept files gives no lines and no error.
        if (index >= m_reviewFiles.size())
            return {};
        return engine::jobs::ReviewJob(m_files).changedLines(m_run, m_reviewFiles[index], error,
                                                             atMost, &linesEncoding);
    }
    // The preview reads the file as it is now and works the changes out again under the request's
    // texts and options, so the lines can differ from what the count was taken on.
    const std::string path = pathOf(row);
    std::string bytes;
    if (!m_files.readFile(path, bytes, error))
        return {};
    return engine::changedLinesInFile(bytes, engine::isPageName(path), m_request.assumedEncoding,
                                      m_request.oldText, m_request.newText, m_request.options,
                                      &linesEncoding, atMost);
}

void PreviewWindow::lstFiles_Change()
{
    // Cleared even when no row is current, as after clearList.
    txtLines->clear();
    const int row = lstFiles->indexOfTopLevelItem(lstFiles->currentItem());
    if (row < 0)
        return;
    std::string error;
    engine::TextEncoding linesEncoding;
    const std::vector<engine::ChangedLine> lines =
        linesOf(row, error, linesEncoding, shownLinesAtMost);
    QTextCursor cursor(txtLines->document());
    QTextCharFormat plain, heading, removed, added;
    heading.setFontWeight(QFont::Bold);
    // The marks set a black foreground as well as their background, so the text stays readable on
    // their light colours under a dark theme.
    removed.setBackground(QColor(0xff, 0xc8, 0xc8));
    removed.setForeground(Qt::black);
    added.setBackground(QColor(0xc8, 0xf0, 0xc8));
    added.setForeground(Qt::black);
    // A failed read leaves the reason as the pane's only text.
    if (!error.empty()) {
        cursor.insertText(tr("Cannot read %1: %2")
                              .arg(platform::showName(pathOf(row)), platform::fromBytes(error)),
                          plain);
        return;
    }
    // One codec for the whole file, in its encoding as the display decodes
    // it: the marks fall on the characters the run matches.
    std::string sample;
    for (const engine::ChangedLine &line : lines)
        sample.append(line.oldLine).append(line.newLine);
    const platform::FileTextCodec codec =
        platform::FileTextCodec::forEncoding(linesEncoding, sample);
    bool first = true;
    // Each changed line gives three blocks, its number in bold, "- " with the old text and "+ "
    // with the new, and a new block begins before each entry after the first.
    for (const engine::ChangedLine &line : lines) {
        if (!first)
            cursor.insertBlock();
        first = false;
        cursor.insertText(tr("Line %1").arg(line.number), heading);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("- "), plain);
        insertMarked(cursor, line.oldLine, line.oldSpans, codec, plain, removed);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("+ "), plain);
        insertMarked(cursor, line.newLine, line.newSpans, codec, plain, added);
    }
    // The note also shows when there are exactly the limit's number of lines, since linesOf does
    // not say whether it stopped early.
    if (lines.size() >= shownLinesAtMost) {
        cursor.insertBlock();
        cursor.insertText(tr("(only the first %1 changed lines are shown)").arg(shownLinesAtMost),
                          plain);
    }
    // The insertions leave the view at the end, so the pane is scrolled back to its first line.
    txtLines->moveCursor(QTextCursor::Start);
}

void PreviewWindow::cmdReplaceChecked_Click()
{
    // Only a preview replaces, and only when the main window has given its route.
    if (m_review || !m_routes.replace)
        return;
    // A copy, so m_request stays a dry run for the lines pane and the report.
    engine::jobs::ReplaceRequest request = m_request;
    request.dryRun = false;
    // The files are read again by the run: one changed since the preview is
    // replaced as it is now, never from what the preview saw.
    request.scope = engine::RunScope::ofFiles(checkedFiles());
    // What is left to see is what was done, and the way back; a replacement
    // the user stopped leaves the preview as it was.
    if (m_routes.replace(request))
        runReview();
}

// Only a review undoes, and only when the main window has given its route.
void PreviewWindow::cmdUndo_Click()
{
    if (!m_review || !m_routes.undo)
        return;
    m_routes.undo();
    // After the undo, the review shows what is still kept, or that nothing is left to undo.
    runReview();
}

void PreviewWindow::cmdSaveReport_Click()
{
    const std::string target =
        m_dialogs.savePath(this, {}, tr("Text files (*.txt)|*.txt|All files (*.*)|*.*"));
    // An empty path means the save dialog was cancelled, and nothing is written.
    if (target.empty())
        return;
    const platform::BusyCursor busy(this);
    // Under m_review the texts and options are those of the reviewed run, otherwise those of the
    // request.
    const std::string &oldText = m_review ? m_run.oldText : m_request.oldText;
    const std::string &newText = m_review ? m_run.newText : m_request.newText;
    const engine::MatchOptions &options = m_review ? m_run.options : m_request.options;
    std::string error;
    std::unique_ptr<engine::FileWriter> writer = m_files.startWrite(target);
    // The first line names the run the same way the title does, with the options appended.
    std::string piece =
        (m_review ? "Review of the replacement of " : "Preview of the replacement of ") +
        (options.pairs ? engine::listNamed(oldText) : oldText + " with " + newText) +
        platform::toBytes(optionsNamed(options)) + "\r\n";
    bool written = writer->write(piece, error);
    // One file at a time: its lines are read again, written and dropped.
    for (int row = 0; written && row < lstFiles->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = lstFiles->topLevelItem(row);
        std::string lineError;
        engine::TextEncoding linesEncoding;
        const std::vector<engine::ChangedLine> lines = linesOf(row, lineError, linesEncoding);
        // Each file's entry starts with its path, a tab and its count; a review may add "changed
        // since" and a preview "unchecked".
        piece = "\r\n" + pathOf(row) + "\t" + std::to_string(item->data(0, hitsRole).toLongLong()) +
                " change(s)";
        if (m_review && row < static_cast<int>(m_reviewFiles.size()) &&
            m_reviewFiles[static_cast<std::size_t>(row)].changedSince)
            piece += "\tchanged since";
        if (!m_review && item->checkState(0) != Qt::Checked)
            piece += "\tunchecked";
        piece += "\r\n";
        // A file that cannot be read keeps its entry, with the reason under it and no lines.
        if (!lineError.empty())
            piece += "  cannot read: " + lineError + "\r\n";
        // The report is UTF-8, as its texts are: lines in another encoding
        // are written as their characters.
        std::string sample;
        // The sample is gathered only for lines that are not UTF-8, since UTF-8 lines are written
        // as they are.
        if (!linesEncoding.isUtf8())
            for (const engine::ChangedLine &line : lines)
                sample.append(line.oldLine).append(line.newLine);
        const platform::FileTextCodec codec =
            platform::FileTextCodec::forEncoding(linesEncoding, sample);
        const auto text = [&codec](const std::string &line) {
            return codec.isUtf8() ? line : platform::toBytes(codec.decode(line));
        };
        // Each changed line gives two report lines, number then "-" with the old text, and number
        // then "+" with the new.
        for (const engine::ChangedLine &line : lines) {
            const std::string number = std::to_string(line.number);
            piece += "  " + number + "- " + text(line.oldLine) + "\r\n";
            piece += "  " + number + "+ " + text(line.newLine) + "\r\n";
        }
        // Writing at the end of each file keeps one file's lines in memory; the loop stops at the
        // first failed write.
        written = writer->write(piece, error);
    }
    // The target is committed only after every piece is written; a failed write or commit shows
    // its error instead.
    if (written && writer->commit(error))
        return;
    m_dialogs.message(this,
                      tr("Cannot write file %1:").arg(platform::showName(target)) +
                          QStringLiteral("\r\n") + platform::fromBytes(error) + QLatin1Char('.'),
                      platform::Dialogs::Exclamation, tr("Orvane"));
}

void PreviewWindow::cmdClose_Click()
{
    close();
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    // While a run holds the window, the close is refused and the window stays.
    if (platform::BusyCursor::refuseClose(this, event))
        return;
    // Not QDialog's, which would reject and close it a second time.
    QWidget::closeEvent(event); // NOLINT(bugprone-parent-virtual-call)
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Escape closes; with a modifier the key goes on to QWidget's handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close(); // refused while a run holds the window
        return;
    }
    // Not QDialog's: Enter would press a default button, Escape hide the
    // window instead of closing it.
    QWidget::keyPressEvent(event); // NOLINT(bugprone-parent-virtual-call)
}
