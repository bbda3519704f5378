#include "main/form1.h"

#include "engine/files/file_services.h"
#include "engine/files/run_scope.h"
#include "main/form1_modes.h"
#include "main/shell.h"
#include "platform/ui/busy.h"
#include "platform/ui/chooser_chain.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/dropped_paths.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/layout.h"
#include "platform/ui/readable_colour.h"
#include "platform/ui/text_finder.h"
#include "platform/ui/window_places.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTextDocument>

#include <algorithm>
#include <initializer_list>

using platform::makeLabel;
using platform::place;
using platform::twips;

namespace {

void setShown(std::initializer_list<QWidget *> controls, bool shown)
{
    for (QWidget *control : controls)
        control->setVisible(shown);
}

// The design's red or green, kept readable on the box's field in a light or
// a dark palette.
void setTextColour(QLineEdit *box, const QColor &colour)
{
    platform::setReadableTextColour(box, QPalette::Text, QPalette::Base, colour);
}

} // namespace

Form1::Form1(AppState &state, platform::Dialogs &dialogs, engine::FileServices &files,
             platform::RecentDirsStore &recentStore, Shell &shell, QWidget *parent)
    : QMainWindow(parent)
    , m_state(state)
    , m_dialogs(dialogs)
    , m_files(files)
    , m_recentStore(recentStore)
    , m_shell(shell)
{
    setObjectName(QStringLiteral("Form1"));

    createMenus();

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    // The design's boxes are sized for a narrow 8-point sans-serif; the
    // toolkit's wider default would clip captions such as "Files Selected".
    platform::useDesignFont(client);

    dirList = place(new platform::DirectoryList(m_files, client), "dirList", 0, 0, 2055, 2280);
    drvList = place(new platform::DriveList(client), "drvList", 0, 2280, 2055, 315);
    filList = place(new platform::FileList(m_files, client), "filList", 2160, 0, 1815, 2595);
    lstSelected = place(new QListWidget(client), "lstSelected", 4080, 0, 1695, 2595);
    lstSelected->setSelectionMode(QAbstractItemView::SingleSelection);
    lstSelected->setUniformItemSizes(true);
    lblCounter = makeLabel(client, QStringLiteral("0"), "lblCounter", 5880, 240, 375, 255);
    Label1 = makeLabel(client, tr("Files Selected"), "Label1", 6240, 240, 1095, 255);

    optCont = place(new QRadioButton(tr("Option1"), client), "optCont", 5880, 570, 225, 285);
    Check1 = place(new QCheckBox(tr("Check1"), client), "Check1", 5880, 600, 255, 255);
    Label4 = makeLabel(client, tr("Batch Process"), "Label4", 6150, 600, 1215, 255);
    optNCont = place(new QRadioButton(tr("Option2"), client), "optNCont", 5880, 960, 255, 255);
    optDir = place(new QRadioButton(tr("Option1"), client), "optDir", 5880, 960, 255, 255);
    lblDir = makeLabel(client, tr("Directory - wide"), "lblDir", 6210, 960, 1245, 255);
    chkCase = place(new QCheckBox(tr("Check2"), client), "chkCase", 5910, 1290, 225, 285);
    optTree = place(new QRadioButton(tr("Option2"), client), "optTree", 5880, 1320, 255, 255);
    lblTree = makeLabel(client, tr("Tree - wide"), "lblTree", 6180, 1320, 1305, 255);
    txtExt = place(new QLineEdit(QStringLiteral("*.htm"), client), "txtExt", 5880, 1680, 1575, 285);
    lblExt = makeLabel(client, tr("File type:"), "lblExt", 5880, 2040, 735, 255);

    Label2 = makeLabel(client, tr("Replace:"), "Label2", 60, 2640, 735, 255);
    txtOld = place(new QLineEdit(client), "txtOld", 870, 2640, 4935, 285);
    setTextColour(txtOld, QColor(0xff, 0x00, 0x00));
    cmdReplace =
        place(new QPushButton(tr("&Replace"), client), "cmdReplace", 6000, 2640, 1335, 300);
    Label3 = makeLabel(client, tr("With:"), "Label3", 90, 3000, 495, 255);
    txtNew = place(new QLineEdit(client), "txtNew", 870, 3000, 4935, 285);
    setTextColour(txtNew, QColor(0x00, 0x80, 0x00));
    cmdExit = place(new QPushButton(tr("E&xit"), client), "cmdExit", 6000, 3000, 1335, 300);
    createMatchOptions(client);
    txtDisplay = place(new QPlainTextEdit(client), "txtDisplay", 0, 3660, 7455, 2295);
    txtDisplay->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtDisplay->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDisplay->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_find = std::make_unique<platform::FindCommands>(
        m_dialogs, this, txtDisplay, tr("Orvane - Find"), m_state.FindText, m_state.DisplayFindPos);

    // The search and batch options sit on one container, so they are one group.
    auto *options = new QButtonGroup(this);
    options->setObjectName(QStringLiteral("optionGroup"));
    options->setExclusive(true);
    for (QRadioButton *option : {optCont, optNCont, optDir, optTree})
        options->addButton(option);
    optCont->setChecked(true);
    chkCase->setChecked(true);
    setShown({optCont, optNCont, optDir, lblDir, chkCase, optTree, lblTree, txtExt, lblExt}, false);

    const QList<QWidget *> tabOrder = {dirList,     drvList,    filList, lstSelected, optCont,
                                       Check1,      optNCont,   optDir,  chkCase,     optTree,
                                       txtExt,      txtOld,     txtNew,  chkRegex,    chkWholeWord,
                                       chkKeepCase, cmdReplace, cmdExit, txtDisplay};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The tiny option buttons and check boxes show no caption of their own;
    // a screen reader hears the label beside them instead.
    lstSelected->setAccessibleName(tr("Files Selected"));
    lblCounter->setAccessibleDescription(tr("Files Selected"));
    // Its place is fixed like every control's; fixed in size too, a new count
    // asks no layout of the window, once for every file a search takes.
    lblCounter->setFixedSize(lblCounter->size());
    txtDisplay->setAccessibleName(tr("File display"));
    optCont->setAccessibleName(tr("Containing"));
    Check1->setAccessibleName(tr("Batch Process"));
    optNCont->setAccessibleName(tr("Not Containing"));
    optDir->setAccessibleName(tr("Directory - wide"));
    chkCase->setAccessibleName(tr("Case Sensitive"));
    optTree->setAccessibleName(tr("Tree - wide"));
    updateAccessibleNames();

    // What the captions do not say, for a pointer resting on the control.
    filList->setToolTip(tr("The files of the directory that match the file type: double-click "
                           "one or press Enter to add it to the selection"));
    lstSelected->setToolTip(tr("The files a replacement changes: click one to see its path, "
                               "double-click one or press Delete to take it out; files dropped "
                               "here are added"));
    optCont->setToolTip(tr("Find the files that contain the text"));
    optNCont->setToolTip(tr("Find the files that do not contain the text"));
    chkCase->setToolTip(tr("Tell capital from small letters"));
    Check1->setToolTip(tr("Batch Process: replace in every file of the directory or tree that "
                          "matches the file type, instead of in the selection"));
    optDir->setToolTip(tr("The files of this directory only"));
    optTree->setToolTip(tr("The files of this directory and of every directory below it"));
    txtExt->setToolTip(tr("File type: a pattern such as *.htm, or several separated by ;"));
    txtOld->setToolTip(tr("The text to replace, or to search for"));
    txtNew->setToolTip(tr("The text that takes its place"));
    txtDisplay->setToolTip(tr("The chosen file's text; File > Save Display As writes it"));

    platform::placeWindow(this, 1095, 990, 7485, 5985);
    // A height kept from the last mode of the last run would hide the
    // controls of the first one.
    setProperty(platform::WindowPlaces::heightByMode, true);

    // The browser starts where the process was started; nothing here ever
    // changes the working directory.
    const std::string start = platform::workingDirectory();
    m_choosers = {drvList, dirList, filList, txtExt};
    drvList->setDrive(start);
    m_choosers.openOrRoot(start);
    m_choosers.showDirectory();

    m_choosers.connect(this, &Form1::drvList_Change, &Form1::dirList_Change, &Form1::txtExt_Change);
    connect(filList, &platform::FileList::doubleClicked, this, &Form1::filList_DblClick);
    // A click on the entry already chosen shows its path again; the arrow
    // keys only move the current row.
    connect(lstSelected, &QListWidget::itemClicked, this, &Form1::lstSelected_Click);
    connect(lstSelected, &QListWidget::currentRowChanged, this, &Form1::lstSelected_Click);
    connect(lstSelected, &QListWidget::itemDoubleClicked, this, &Form1::lstSelected_DblClick);
    // Any change of the value switches the mode: a click, Space, or an
    // assistive technology's toggle action, which sends no click.
    connect(Check1, &QCheckBox::toggled, this, &Form1::Check1_Click);
    connect(cmdReplace, &QPushButton::clicked, this, &Form1::cmdReplace_Click);
    connect(cmdExit, &QPushButton::clicked, this, &Form1::cmdExit_Click);
    // An emptied display holds no file any more: what is typed next is new.
    connect(txtDisplay->document(), &QTextDocument::contentsChanged, this, [this] {
        if (txtDisplay->document()->isEmpty())
            m_display.clear();
    });
    lstSelected->installEventFilter(this);
    // Files dropped on the selection join it.
    lstSelected->viewport()->setAcceptDrops(true);
    lstSelected->viewport()->installEventFilter(this);
    txtDisplay->installEventFilter(this);
    platform::useDesignKeyboard(this);
    giveMatchOptionsTheirKeys();

    Form_Load();
}

void Form1::createMatchOptions(QWidget *client)
{
    // Beside the texts they change, so that no run goes under an option out
    // of sight; off at every start, never kept: a pattern left on from an
    // earlier session would rewrite pages otherwise than the texts read.
    chkRegex = new QCheckBox(tr("Regular &Expression"), client);
    chkRegex->setObjectName(QStringLiteral("chkRegex"));
    chkRegex->setAccessibleName(tr("Regular Expression"));
    chkRegex->setToolTip(tr("The old text is a regular expression; the new text names its "
                            "groups as $1, $2 or ${name}"));
    chkWholeWord = new QCheckBox(tr("&Whole Word"), client);
    chkWholeWord->setObjectName(QStringLiteral("chkWholeWord"));
    chkWholeWord->setAccessibleName(tr("Whole Word"));
    chkWholeWord->setToolTip(tr("Only where the old text neither starts nor ends inside a word"));
    chkKeepCase = new QCheckBox(tr("&Keep Case"), client);
    chkKeepCase->setObjectName(QStringLiteral("chkKeepCase"));
    chkKeepCase->setAccessibleName(tr("Keep Case"));
    chkKeepCase->setToolTip(tr("Find the old text in any case and write the new one in the "
                               "case of what it replaces: lower, UPPER or Capitalised"));
    connect(chkRegex, &QCheckBox::toggled, this, &Form1::chkRegex_Click);
    placeMatchOptions();
}

void Form1::giveMatchOptionsTheirKeys()
{
    // An option out of play (Keep Case under a regular expression, or in a
    // search) still takes its key, which would otherwise type its letter
    // into the text that has the focus.
    platform::giveAccessKeyTo(this, chkRegex, QKeySequence(Qt::ALT | Qt::Key_E));
    platform::giveAccessKeyTo(this, chkWholeWord, QKeySequence(Qt::ALT | Qt::Key_W));
    platform::giveAccessKeyTo(this, chkKeepCase, QKeySequence(Qt::ALT | Qt::Key_K));
}

// The menu bar, its menus and items, in the order the design lists them.
void Form1::createMenus()
{
    mnuFile = platform::addMenu(menuBar(), tr("&File"), "mnuFile");
    mnuUndo = platform::addItem(mnuFile, tr("&Undo Last Replacement"), "mnuUndo", this,
                                &Form1::mnuUndo_Click);
    mnuUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    mnuPreview = platform::addItem(mnuFile, tr("Pre&view Replacement..."), "mnuPreview", this,
                                   &Form1::mnuPreview_Click);
    mnuPreview->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    mnuReview = platform::addItem(mnuFile, tr("Revie&w Last Replacement"), "mnuReview", this,
                                  &Form1::mnuReview_Click);
    mnuBlock = platform::addItem(mnuFile, tr("Replace &Block..."), "mnuBlock", this,
                                 &Form1::mnuBlock_Click);
    mnuList = platform::addItem(mnuFile, tr("Replace from &List..."), "mnuList", this,
                                &Form1::mnuList_Click);
    mnuSaveAs = platform::addItem(mnuFile, tr("S&ave Display As"), "mnuSaveAs", this,
                                  &Form1::mnuSaveAs_Click);
    mnuExit = platform::addItem(mnuFile, tr("E&xit"), "mnuExit", this, &Form1::mnuExit_Click);
    mnuSep1Separator = mnuFile->addSeparator();
    mnuSep1Separator->setObjectName(QStringLiteral("mnuSep1"));

    mnuFind = platform::addMenu(menuBar(), tr("F&ind"), "mnuFind");
    mnuFindinDisplay = platform::addItem(mnuFind, tr("F&ind in Display"), "mnuFindinDisplay", this,
                                         &Form1::mnuFindinDisplay_Click);
    mnuFindAgain = platform::addItem(mnuFind, tr("Find &Again"), "mnuFindAgain", this,
                                     &Form1::mnuFindAgain_Click);
    mnuFindAgain->setShortcut(QKeySequence(Qt::Key_F3));

    mnusearch = platform::addMenu(menuBar(), tr("&Search"), "mnusearch");
    mnuDirsir = platform::addItem(mnusearch, tr("Directory-wide"), "mnuDirsir", this,
                                  &Form1::mnuDirsir_Click);
    mniTreesir =
        platform::addItem(mnusearch, tr("Tree-wide"), "mniTreesir", this, &Form1::mniTreesir_Click);

    mnuManual =
        platform::addItem(menuBar(), tr("&Manual"), "mnuManual", this, &Form1::mnuManual_Click);
    mnuPagelist = platform::addItem(menuBar(), tr("&Pagelist"), "mnuPagelist", this,
                                    &Form1::mnuPagelist_Click);
    mnuTracewise = platform::addItem(menuBar(), tr("&Tracewise"), "mnuTracewise", this,
                                     &Form1::mnuTracewise_Click);
    mnuAbout = platform::addItem(menuBar(), tr("&About"), "mnuAbout", this, &Form1::mnuAbout_Click);
}

Form1::~Form1() = default;

std::string Form1::directoryPath() const
{
    return dirList->path();
}

std::string Form1::runDirectory() const
{
    return filList->runDirectory();
}

void Form1::Form_Load()
{
    setWindowTitle(tr("Orvane Multi-Replacement Utility"));
    mnuFind->setEnabled(false);
    m_state.RecentCount = 0;
    LoadRecentDirs();
    updateUndoItem();
}

void Form1::Form_Resize()
{
    txtDisplay->resize(width(), txtDisplay->height());
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void Form1::setOuterHeight(int twipsHeight)
{
    // The window manager draws the title bar, so the window with its menu bar
    // gets the outer height less a title bar's height.
    resize(width(), twips(twipsHeight - 285));
}

void Form1::Check1_Click()
{
    changeMode(Check1->isChecked() ? form1_modes::BatchOn : form1_modes::BatchOff);
}

void Form1::chkRegex_Click()
{
    // A regular expression has no one case to keep: Keep Case is cleared,
    // not left ticked where it cannot apply.
    if (chkRegex->isChecked())
        chkKeepCase->setChecked(false);
    chkKeepCase->setEnabled(!chkRegex->isChecked());
}

void Form1::mnuDirsir_Click()
{
    changeMode(form1_modes::DirectorySearch);
}

void Form1::mniTreesir_Click()
{
    changeMode(form1_modes::TreeSearch);
}

void Form1::cmdExit_Click()
{
    if (cmdExit->text() != tr("&Cancel")) {
        // The window goes first; the directories to save live in AppState.
        hide();
        m_shell.saveAndQuit();
        return;
    }
    changeMode(Check1->isChecked() ? form1_modes::CancelInBatch : form1_modes::CancelSingle);
}

void Form1::restoreAfterSearch()
{
    changeMode(Check1->isChecked() ? form1_modes::RestoreInBatch : form1_modes::RestoreSingle);
}

void Form1::changeMode(int change)
{
    using namespace form1_modes;
    QWidget *const client = centralWidget();
    const auto control = [client](const char *name) {
        QWidget *found = client->findChild<QWidget *>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    };
    setWindowTitle(tr(titles[change]));
    if (heights[change] != 0)
        setOuterHeight(heights[change]);
    if (clearsDisplay[change])
        txtDisplay->clear();
    for (const ControlTexts &row : captions) {
        if (!row.text[change])
            continue;
        QWidget *widget = control(row.control);
        if (auto *label = qobject_cast<QLabel *>(widget))
            label->setText(tr(row.text[change]));
        else
            static_cast<QAbstractButton *>(widget)->setText(tr(row.text[change]));
    }
    for (const ControlStates &row : ticks)
        if (row.state[change] == C)
            static_cast<QAbstractButton *>(control(row.control))->setChecked(true);
    for (const ControlStates &row : visibility)
        if (row.state[change] != K)
            control(row.control)->setVisible(row.state[change] == S);
    if (findMenu[change] == FindOff)
        mnuFind->setEnabled(false);
    else if (findMenu[change] == FindWhenText && !txtDisplay->document()->isEmpty())
        mnuFind->setEnabled(true);
    switch (patterns[change]) {
    case AllFiles:
        filList->setPattern(QStringLiteral("*.*"));
        break;
    case WebPages:
        filList->setPattern(QStringLiteral("*.htm*"));
        break;
    case Typed:
        filList->setPattern(txtExt->text());
        break;
    }
    updateAccessibleNames();
    placeMatchOptions();
    // A preview is of what the run button would replace: none in Search mode.
    mnuPreview->setEnabled(cmdReplace->text() == tr("&Replace"));
}

void Form1::cmdReplace_Click()
{
    const std::string directory = runDirectory();
    m_state.FilesDone = 0;
    m_state.HitCount = 0;
    txtDisplay->clear();

    const QString caption = cmdReplace->text();
    const bool treeSearch = caption == tr("Tree Sea&rch");
    if (treeSearch || caption == tr("Directory Sea&rch")) {
        if (txtOld->text().isEmpty()) {
            m_dialogs.message(this, tr("What do you want to search for ?"),
                              platform::Dialogs::Exclamation, tr("Orvane"));
            return;
        }
        searchRoute(directory, treeSearch, platform::toBytes(txtOld->text()), matchOptions(),
                    chkCase->isChecked(), optCont->isChecked());
        return;
    }
    engine::jobs::ReplaceRequest request;
    std::string recentDirectory;
    if (replaceRequest(request, recentDirectory))
        replaceRoute(request, recentDirectory);
}

void Form1::mnuExit_Click()
{
    m_shell.saveAndQuit();
}

void Form1::mnuManual_Click()
{
    m_shell.showManual();
}

void Form1::mnuPagelist_Click()
{
    m_shell.showPagelist();
}

void Form1::mnuTracewise_Click()
{
    m_shell.showTracewise();
}

void Form1::mnuAbout_Click()
{
    m_shell.showAbout();
}

void Form1::drvList_Change()
{
    // An unreadable drive leaves the directory list where it was.
    dirList->setPath(drvList->drive());
}

void Form1::dirList_Change()
{
    m_choosers.showDirectory();
}

void Form1::txtExt_Change()
{
    m_choosers.showPattern();
}

void Form1::filList_DblClick()
{
    AddSelectedFile();
}

void Form1::AddSelectedFile()
{
    // Batch mode hides the selection, and with it the way to add to it.
    if (lstSelected->isHidden())
        return;
    const std::string fileName = filList->fileName();
    // A double-click on an empty file list names no file; adding the
    // directory itself would give a run nothing it can rewrite.
    if (fileName.empty())
        return;
    m_state.CurrentFile = runDirectory() + fileName;
    setWindowTitle(platform::showName(m_state.CurrentFile));
    appendToSelection(fileName, m_state.CurrentFile);
}

std::vector<std::string> Form1::droppedFiles(const QMimeData *data) const
{
    // Batch mode hides the selection, and with it the way to add to it.
    if (lstSelected->isHidden())
        return {};
    std::vector<std::string> files = platform::droppedPaths(data);
    // A folder is no file a run can rewrite.
    std::erase_if(files, [this](const std::string &path) { return m_files.isDirectory(path); });
    return files;
}

void Form1::addDroppedFiles(const std::vector<std::string> &files)
{
    // Each as if added by hand: the last one added names the window.
    for (const std::string &path : files) {
        const std::size_t slash = path.rfind(QDir::separator().toLatin1());
        m_state.CurrentFile = path;
        appendToSelection(slash == std::string::npos ? path : path.substr(slash + 1), path);
    }
    setWindowTitle(platform::showName(m_state.CurrentFile));
}

void Form1::appendToSelection(const std::string &name, const std::string &fullPath)
{
    // The entry keeps its full path's bytes; the slots below stay the truth.
    // Its data is set before it joins the list, which then announces one
    // change instead of two: a search may take thousands of files.
    auto *entry = new QListWidgetItem(platform::showName(name));
    entry->setData(Qt::UserRole,
                   QByteArray(fullPath.data(), static_cast<qsizetype>(fullPath.size())));
    lstSelected->addItem(entry);
    const auto slot = static_cast<std::size_t>(m_state.SelectedCount + 1);
    // Slot 0 stays unused and one empty spare slot stays above the last entry;
    // after removals this shrinks the list back, dropping only empty slots.
    m_state.SelectedFiles.resize(slot + 2);
    m_state.SelectedFiles[slot] = fullPath;
    ++m_state.SelectedCount;
    showSelectedCount();
}

void Form1::showSelectedCount()
{
    lblCounter->setText(QString::number(m_state.SelectedCount));
}

void Form1::lstSelected_Click()
{
    const int row = lstSelected->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) + 1 >= m_state.SelectedFiles.size())
        return;
    setWindowTitle(platform::showName(m_state.SelectedFiles[row + 1]));
}

void Form1::lstSelected_DblClick()
{
    const int row = lstSelected->currentRow();
    // A double-click on an empty list removes nothing.
    if (row < 0 || row >= m_state.SelectedCount)
        return;
    const auto first = static_cast<std::size_t>(row) + 1;
    const auto count = static_cast<std::size_t>(m_state.SelectedCount);
    {
        // Like the design's list, none is chosen after a removal, so the
        // removal does not show the next entry's path.
        const QSignalBlocker blocker(lstSelected);
        delete lstSelected->takeItem(row);
        lstSelected->setCurrentRow(-1);
        lstSelected->clearSelection();
    }
    auto &files = m_state.SelectedFiles;
    // Every addition leaves the spare slot; this only guards against a caller
    // that broke that.
    if (files.size() < count + 2)
        files.resize(count + 2);
    // Each later entry moves down one slot; the last move reads the empty
    // spare slot, so slot count ends empty.
    std::move(files.begin() + static_cast<std::ptrdiff_t>(first + 1),
              files.begin() + static_cast<std::ptrdiff_t>(count + 2),
              files.begin() + static_cast<std::ptrdiff_t>(first));
    files[count + 1].clear();
    --m_state.SelectedCount;
    setWindowTitle(tr("Orvane Multi-Replacement Utility"));
    showSelectedCount();
    txtDisplay->clear();
    mnuFind->setEnabled(false);
}

void Form1::updateAccessibleNames()
{
    txtOld->setAccessibleName(Label2->text());
    txtNew->setAccessibleName(Label3->text());
    txtExt->setAccessibleName(lblExt->text());
    // Where two controls share a place, the one shown takes the label's text.
    const struct
    {
        QLabel *label;
        QWidget *first;
        QWidget *second;
    } shared[] = {
        {Label4, Check1, optCont}, {lblDir, optDir, optNCont}, {lblTree, optTree, chkCase}};
    for (const auto &place : shared) {
        for (QWidget *control : {place.first, place.second})
            if (!control->isHidden() && !place.label->isHidden())
                control->setAccessibleName(place.label->text());
    }
}

void Form1::placeMatchOptions()
{
    // Each as wide as its caption needs, left-aligned with the text boxes.
    const int top = twips(txtNew->isHidden() ? 3000 : 3330);
    int left = txtOld->x();
    for (QCheckBox *box : {chkRegex, chkWholeWord, chkKeepCase}) {
        const QSize size = box->sizeHint();
        box->setGeometry(left, top, size.width(), std::max(size.height(), twips(285)));
        left += size.width() + twips(240);
    }
}

engine::MatchOptions Form1::matchOptions() const
{
    engine::MatchOptions options;
    options.regex = chkRegex->isChecked();
    options.wholeWord = chkWholeWord->isChecked();
    options.keepCase = chkKeepCase->isChecked() && !chkKeepCase->isHidden();
    return options;
}

bool Form1::textsCanRun(const std::string &oldText, const std::string &newText,
                        const engine::MatchOptions &options, bool caseSensitive, bool searching,
                        QWidget *asker)
{
    const std::string reason = engine::jobs::textsProblem(oldText, newText, options, caseSensitive);
    if (reason.empty())
        return true;
    QString text = platform::fromBytes(reason);
    if (options.regex && !options.keepCase) {
        // The old text alone compiles or it does not: which one to mend.
        const bool oldAtFault =
            !engine::jobs::textsProblem(oldText, {}, options, caseSensitive).empty();
        const QString heading =
            !oldAtFault ? tr("The new text does not fit the regular expression:")
            : searching ? tr("The search text is not a valid regular expression:")
                        : tr("The old text is not a valid regular expression:");
        text = heading + QLatin1Char('\n') + text;
    } else if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    m_dialogs.message(asker ? asker : this, text + QLatin1Char('.'), platform::Dialogs::Exclamation,
                      tr("Orvane"));
    return false;
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (platform::BusyCursor::refuseClose(this, event))
        return;
    // The close box ends the program as File > Exit does, saving the recent
    // directories, rather than leaving tool windows running without it.
    event->accept();
    m_shell.saveAndQuit();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lstSelected && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Delete removes the chosen entry, as a double-click does: the
        // keyboard's only way to take an entry out. Some platforms give it a
        // character of its own (DEL), which must not load the display.
        if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == 0) {
            lstSelected_DblClick();
            return true;
        }
        // Every key that produces a character loads; the list still gets it.
        if (!key->text().isEmpty())
            lstSelected_KeyPress();
    } else if (watched == txtDisplay && event->type() == QEvent::FocusIn) {
        txtDisplay_GotFocus();
    } else if (watched == lstSelected->viewport() &&
               (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                event->type() == QEvent::Drop)) {
        auto *drop = static_cast<QDropEvent *>(event);
        const std::vector<std::string> files = droppedFiles(drop->mimeData());
        if (files.empty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop)
            addDroppedFiles(files);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
