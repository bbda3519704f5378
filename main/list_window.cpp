/*
 * A window that reads a file of old and new text pairs, shows them with their errors and warnings,
 * and hands a run to the main window through the Routes it was built with. readList fetches the
 * bytes through the read route and parses them with the chosen format and options into m_list, and
 * showList redraws the table and notes from m_list and m_readError. Preview and Replace both pass
 * through runnable, which rereads the file, refuses a list with errors or no pairs, and has the
 * request route build a request whose old text is the pairs as CSV. After a replace, showCounts
 * writes each pair's hits and files beside its row.
 */
#include "main/list_window.h"

#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/readable_colour.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <iterator>

namespace {

// The object name is the design name, and the accessible name and tooltip are set for screen
// readers and hovering.
QPushButton *makeButton(QWidget *parent, const QString &caption, const char *name,
                        const QString &accessibleName, const QString &toolTip)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(accessibleName);
    button->setToolTip(toolTip);
    return button;
}

QLabel *makeLabel(QWidget *parent, const QString &caption, const char *name, QWidget *buddy)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    // With the buddy set, the label's & key moves focus to the buddy widget.
    label->setBuddy(buddy);
    return label;
}

// The main window's red for what stops a run, readable on the list's field.
QColor errorColour(const QWidget *list)
{
    // Pure red is adjusted against the base colour of the given widget's palette.
    return platform::readableOn(QColor(0xff, 0x00, 0x00), list->palette().color(QPalette::Base));
}

} // namespace

ListWindow::ListWindow(Routes routes, platform::Dialogs &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , m_routes(std::move(routes))
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("frmList"));
    // Closing destroys the window, and its list and counts with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Replace from List"));
    resize(640, 520);

    txtFile = new QLineEdit(this);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    txtFile->setAccessibleName(tr("List file"));
    txtFile->setToolTip(tr("The file of the list: one pair a line, the old text and the new one "
                           "separated by a tab (TSV) or a comma (CSV)"));
    lblFile = makeLabel(this, tr("&File:"), "lblFile", txtFile);
    cmdChoose = makeButton(this, tr("C&hoose..."), "cmdChoose", tr("Choose"),
                           tr("Pick the file of the list"));

    cboFormat = new QComboBox(this);
    cboFormat->setObjectName(QStringLiteral("cboFormat"));
    // format() maps the Tsv and Csv indices to those formats and any other index to the by-name
    // rule, so the order of these items has to match those values.
    cboFormat->addItems({tr("By name: .csv is CSV, any other TSV"), tr("TSV: old TAB new"),
                         tr("CSV: \"old\",\"new\"")});
    cboFormat->setAccessibleName(tr("Format"));
    cboFormat->setToolTip(tr("How the file is read: by its name, or as TSV or CSV whatever its "
                             "name"));
    lblFormat = makeLabel(this, tr("F&ormat:"), "lblFormat", cboFormat);

    chkWholeWord = new QCheckBox(tr("&Whole Word"), this);
    chkWholeWord->setObjectName(QStringLiteral("chkWholeWord"));
    chkWholeWord->setAccessibleName(tr("Whole Word"));
    chkWholeWord->setToolTip(tr("Each old text matches only where it neither starts nor ends "
                                "inside a word"));
    chkKeepCase = new QCheckBox(tr("&Keep Case"), this);
    chkKeepCase->setObjectName(QStringLiteral("chkKeepCase"));
    chkKeepCase->setAccessibleName(tr("Keep Case"));
    chkKeepCase->setToolTip(tr("Each old text is found in any letter case, and its new text "
                               "takes the case of what it replaces"));

    tblPairs = new QTreeWidget(this);
    tblPairs->setObjectName(QStringLiteral("tblPairs"));
    tblPairs->setAccessibleName(tr("Pairs read"));
    tblPairs->setToolTip(tr("The pairs of the list, by the line each stands on; after a "
                            "replacement, the changes each made and in how many files"));
    tblPairs->setRootIsDecorated(false);
    tblPairs->setUniformRowHeights(true);
    tblPairs->setAllColumnsShowFocus(true);
    tblPairs->setHeaderLabels(
        {tr("Line"), tr("Old text"), tr("New text"), tr("Hits"), tr("Files")});
    tblPairs->header()->setStretchLastSection(false);
    // The two text columns share the spare width; the line and count columns are sized to their
    // contents.
    tblPairs->header()->setSectionResizeMode(OldColumn, QHeaderView::Stretch);
    tblPairs->header()->setSectionResizeMode(NewColumn, QHeaderView::Stretch);
    for (const Column column : {LineColumn, HitsColumn, FilesColumn})
        tblPairs->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    lblPairs = makeLabel(this, tr("P&airs:"), "lblPairs", tblPairs);
    lblOutcome = new QLabel(this);
    lblOutcome->setObjectName(QStringLiteral("lblOutcome"));
    lblOutcome->setWordWrap(true);
    lblOutcome->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lstNotes = new QListWidget(this);
    lstNotes->setObjectName(QStringLiteral("lstNotes"));
    lstNotes->setAccessibleName(tr("Errors and warnings"));
    lstNotes->setToolTip(tr("What is wrong with the list, by line, and then what one pass may "
                            "do otherwise than expected; a list with errors is not replaced"));
    lblNotes = makeLabel(this, tr("&Errors and warnings:"), "lblNotes", lstNotes);

    cmdPreview = makeButton(this, tr("&Preview..."), "cmdPreview", tr("Preview"),
                            tr("What the list would change, file by file, before anything is "
                               "written"));
    cmdReplace = makeButton(this, tr("&Replace"), "cmdReplace", tr("Replace"),
                            tr("Replace every pair of the list in the main window's files, in "
                               "one run: its selection, or in Batch its directory or tree"));
    cmdClose = makeButton(this, tr("&Close"), "cmdClose", tr("Close"), tr("Close this window"));

    auto *file = new QHBoxLayout;
    file->addWidget(lblFile);
    file->addWidget(txtFile, 1);
    file->addWidget(cmdChoose);
    auto *options = new QHBoxLayout;
    options->addWidget(lblFormat);
    options->addWidget(cboFormat);
    options->addSpacing(12);
    options->addWidget(chkWholeWord);
    options->addWidget(chkKeepCase);
    options->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdPreview);
    buttons->addWidget(cmdReplace);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(file);
    layout->addLayout(options);
    layout->addWidget(lblPairs);
    layout->addWidget(tblPairs, 3);
    layout->addWidget(lblOutcome);
    layout->addWidget(lblNotes);
    layout->addWidget(lstNotes, 1);
    layout->addLayout(buttons);

    QWidget *const order[] = {txtFile,  cmdChoose, cboFormat,  chkWholeWord, chkKeepCase,
                              tblPairs, lstNotes,  cmdPreview, cmdReplace,   cmdClose};
    // Each widget is chained to the next, from the file box down to Close.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(cmdChoose, &QPushButton::clicked, this, &ListWindow::cmdChoose_Click);
    connect(cmdPreview, &QPushButton::clicked, this, &ListWindow::cmdPreview_Click);
    connect(cmdReplace, &QPushButton::clicked, this, &ListWindow::cmdReplace_Click);
    connect(cmdClose, &QPushButton::clicked, this, &ListWindow::cmdClose_Click);
    // What is shown is always the file as it is read now: its warnings
    // depend on the options too.
    const auto readNamed = [this] {
        // An empty box is not read, so toggling an option before a file is named shows no error.
        if (!txtFile->text().isEmpty())
            readList();
    };
    // Leaving the box reads it only when it was edited, so that the counts
    // of the last run stay beside their pairs.
    connect(txtFile, &QLineEdit::editingFinished, this, [this, readNamed] {
        if (txtFile->isModified())
            readNamed();
    });
    // A change of format or option rereads at once, which clears the counts of the last run.
    connect(cboFormat, &QComboBox::currentIndexChanged, this, readNamed);
    connect(chkWholeWord, &QCheckBox::toggled, this, readNamed);
    connect(chkKeepCase, &QCheckBox::toggled, this, readNamed);
    platform::useDesignKeyboard(this);
    // Return in the file box previews, which reads the list and writes
    // nothing.
    cmdPreview->setDefault(true);
    txtFile->setFocus();
}

ListWindow::~ListWindow()
{
    // The file box loses the focus as the window is taken apart, after the
    // list it would read into is gone.
    QObject::disconnect(txtFile, nullptr, this, nullptr);
}

std::string ListWindow::listPath() const
{
    return platform::pathFromText(txtFile->text());
}

engine::PairListFormat ListWindow::format() const
{
    // The by-name index falls to default along with any index that is neither Tsv nor Csv.
    switch (cboFormat->currentIndex()) {
    case Tsv:
        return engine::PairListFormat::Tsv;
    case Csv:
        return engine::PairListFormat::Csv;
    default:
        return engine::pairListFormatFor(listPath());
    }
}

engine::MatchOptions ListWindow::matchOptions() const
{
    // Only Whole Word and Keep Case come from this window; every other option keeps its default.
    engine::MatchOptions options;
    options.wholeWord = chkWholeWord->isChecked();
    options.keepCase = chkKeepCase->isChecked();
    return options;
}

bool ListWindow::readList()
{
    // The list and error are cleared first, so a failed read shows no stale pairs. Resetting the
    // modified flag stops leaving the box from reading the file again.
    m_list = {};
    m_readError.clear();
    txtFile->setModified(false);
    std::string bytes;
    if (!m_routes.read(listPath(), bytes, m_readError)) {
        // A read route that fails without saying why gets a generic reason.
        if (m_readError.empty())
            m_readError = "it cannot be read";
        showList();
        return false;
    }
    // A list that parses with errors still returns true; only an unreadable file returns false.
    m_list = engine::readPairList(bytes, format(), matchOptions());
    showList();
    return true;
}

void ListWindow::showList()
{
    // The outcome line is cleared with the table, so counts never stand beside pairs read afresh.
    tblPairs->clear();
    lstNotes->clear();
    lblOutcome->clear();
    for (std::size_t k = 0; k < m_list.pairs.size(); ++k) {
        auto *row = new QTreeWidgetItem(tblPairs);
        // Rows follow the order of m_list.pairs, and lines[k] is the file line of pair k;
        // showCounts relies on that order.
        row->setText(LineColumn, QString::number(m_list.lines[k]));
        row->setText(OldColumn, platform::fromBytes(m_list.pairs[k].oldText));
        row->setText(NewColumn, platform::fromBytes(m_list.pairs[k].newText));
        row->setTextAlignment(LineColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (tblPairs->topLevelItemCount() > 0)
        tblPairs->setCurrentItem(tblPairs->topLevelItem(0));
    // Errors first, marked by colour and icon both, so that neither alone
    // tells them apart.
    const QColor red = errorColour(lstNotes);
    const auto addNote = [&](const std::string &text, bool error) {
        auto *item = new QListWidgetItem(platform::fromBytes(text), lstNotes);
        item->setIcon(style()->standardIcon(error ? QStyle::SP_MessageBoxCritical
                                                  : QStyle::SP_MessageBoxWarning));
        item->setToolTip(error ? tr("Error: the list is not replaced until it is mended")
                               : tr("Warning"));
        if (error)
            item->setForeground(red);
    };
    if (!m_readError.empty())
        addNote(platform::toBytes(
                    tr("The file cannot be read: %1").arg(platform::fromBytes(m_readError))),
                true);
    for (const engine::PairListNote &note : m_list.errors)
        addNote(note.text, true);
    for (const engine::PairListNote &note : m_list.warnings)
        addNote(note.text, false);
    if (lstNotes->count() > 0)
        lstNotes->setCurrentRow(0);
}

void ListWindow::showCounts(const engine::ReplaceReport &report)
{
    // Reports whose sizes do not match the list leave the table alone, for example after the list
    // was reread with another number of pairs.
    if (report.pairHits.size() != m_list.pairs.size() ||
        report.pairFiles.size() != m_list.pairs.size())
        return;
    QStringList idle;
    for (std::size_t k = 0; k < m_list.pairs.size(); ++k) {
        QTreeWidgetItem *row = tblPairs->topLevelItem(static_cast<int>(k));
        row->setText(HitsColumn, QString::number(report.pairHits[k]));
        row->setText(FilesColumn, QString::number(report.pairFiles[k]));
        row->setTextAlignment(HitsColumn, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(FilesColumn, Qt::AlignRight | Qt::AlignVCenter);
        if (report.pairHits[k] == 0) {
            idle << QString::number(m_list.lines[k]);
            // A pair that found nothing is often a mistake of the list.
            for (int column = 0; column < tblPairs->columnCount(); ++column)
                row->setForeground(column, errorColour(tblPairs));
            row->setToolTip(HitsColumn, tr("This pair found nothing"));
        }
    }
    lblOutcome->setText(idle.isEmpty() ? tr("Every pair found something.")
                                       : tr("%1 pair(s) found nothing, on line(s) %2.")
                                             .arg(idle.size())
                                             .arg(idle.join(QStringLiteral(", "))));
}

bool ListWindow::runnable(engine::jobs::ReplaceRequest &request, std::string &recentDirectory)
{
    if (txtFile->text().isEmpty()) {
        m_dialogs.message(this, tr("Which list of pairs do you want to replace from ?"),
                          platform::Dialogs::Exclamation, tr("Orvane"));
        txtFile->setFocus();
        return false;
    }
    // The file is read again on every run, so edits made on disk since it was shown are used.
    if (!readList()) {
        m_dialogs.message(this,
                          tr("The list cannot be read: %1.").arg(platform::fromBytes(m_readError)),
                          platform::Dialogs::Exclamation, tr("Orvane"));
        return false;
    }
    if (!m_list.errors.empty()) {
        QStringList lines;
        for (const engine::PairListNote &note : m_list.errors)
            lines << platform::fromBytes(note.text);
        m_dialogs.message(this,
                          tr("The list has %1 error(s), shown by line: nothing is replaced "
                             "until they are mended.")
                              .arg(m_list.errors.size()),
                          platform::Dialogs::Exclamation, tr("Orvane"),
                          lines.join(QLatin1Char('\n')));
        lstNotes->setFocus();
        return false;
    }
    if (m_list.pairs.empty()) {
        m_dialogs.message(this, tr("The list holds no pair."), platform::Dialogs::Exclamation,
                          tr("Orvane"));
        return false;
    }
    engine::MatchOptions options = matchOptions();
    // With pairs set, the old text is the whole list, written out as CSV.
    options.pairs = true;
    // The route in Form1 checks the texts, sets the scope, and sends its messages to this window.
    return m_routes.request(engine::pairListCsv(m_list.pairs), options, request, recentDirectory);
}

void ListWindow::cmdChoose_Click()
{
    std::string start = listPath();
    // The chooser starts in the list file's folder, or in the main window's run directory when the
    // box is empty.
    if (start.empty())
        start = m_routes.directory();
    else
        start = std::filesystem::path(start).parent_path().native();
    const std::string chosen =
        m_dialogs.openPath(this, start,
                           tr("Lists of pairs (*.tsv *.txt *.csv)|*.tsv *.txt *.csv|"
                              "All files (*)|*"));
    // An empty path means the chooser was cancelled, and nothing changes.
    if (chosen.empty())
        return;
    txtFile->setText(platform::pathText(chosen));
    // setText clears the modified flag, so the list has to be read here rather than when focus
    // leaves the box.
    readList();
}

void ListWindow::cmdPreview_Click()
{
    engine::jobs::ReplaceRequest request;
    std::string recentDirectory;
    if (!runnable(request, recentDirectory))
        return;
    m_routes.preview(request, recentDirectory);
}

void ListWindow::cmdReplace_Click()
{
    engine::jobs::ReplaceRequest request;
    std::string recentDirectory;
    if (!runnable(request, recentDirectory))
        return;
    engine::ReplaceReport report;
    // Counts are shown only when the route reports that a run was made.
    if (m_routes.replace(request, recentDirectory, report))
        showCounts(report);
}

void ListWindow::cmdClose_Click()
{
    close();
}

void ListWindow::closeEvent(QCloseEvent *event)
{
    // While a run holds this window, the close is refused.
    if (platform::BusyCursor::refuseClose(this, event))
        return;
    // Not QDialog's, which would reject and close it a second time.
    QWidget::closeEvent(event); // NOLINT(bugprone-parent-virtual-call)
}

void ListWindow::keyPressEvent(QKeyEvent *event)
{
    // Not QDialog's Escape, which would hide the window instead of closing
    // it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close(); // refused while a run holds the window
        return;
    }
    // Other keys go to QDialog, so Return presses the default Preview button.
    QDialog::keyPressEvent(event);
}
