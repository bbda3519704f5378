// The File menu's recent directories and their store.
#include "main/form1.h"

#include "main/recent_caption.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_choosers.h"

#include <QAction>
#include <QDir>
#include <QMenu>

#include <utility>

namespace {

// The menu holds at most five recent directories, in slots 1 to 5 of RecentDirs; slot 0 is never
// used.
constexpr qint64 maxRecent = 5;

} // namespace

// Creates mnuSep1(index) as the File menu's last item.
static QAction *addRecentItem(Form1 *window, QMenu *menu, int index, const QString &caption)
{
    // The item goes to the end of the File menu, and its click passes its own index to
    // mnuSep1_Click, so the menu order and the slot numbers have to stay the same.
    QAction *item = menu->addAction(caption);
    item->setObjectName(QStringLiteral("mnuSep1_%1").arg(index));
    QObject::connect(item, &QAction::triggered, window,
                     [window, index] { window->mnuSep1_Click(index); });
    return item;
}

// Store entries past the fifth are dropped. Each entry raises RecentCount first and then grows
// RecentDirs to count + 1, so that slot RecentCount exists before it is written.
void Form1::LoadRecentDirs()
{
    for (const std::string &entry : m_recentStore.load()) {
        if (m_state.RecentCount >= maxRecent)
            break;
        ++m_state.RecentCount;
        m_state.RecentDirs.resize(static_cast<std::size_t>(m_state.RecentCount) + 1);
        m_state.RecentDirs[static_cast<std::size_t>(m_state.RecentCount)] = entry;
        mnuSep1.append(
            addRecentItem(this, mnuFile, static_cast<int>(m_state.RecentCount),
                          RecentCaption(m_state.RecentCount, platform::showName(entry))));
    }
}

// Nothing checks for duplicates: a directory already listed is added again as a new entry.
void Form1::AddRecentDir(const std::string &directory)
{
    ++m_state.RecentCount;
    const int count = static_cast<int>(m_state.RecentCount);
    QAction *item = addRecentItem(this, mnuFile, count, QString());
    mnuSep1.append(item);
    m_state.RecentDirs.resize(static_cast<std::size_t>(count) + 1);
    m_state.RecentDirs[static_cast<std::size_t>(count)] = directory;
    item->setText(RecentCaption(count, platform::showName(directory)));

    if (m_state.RecentCount <= maxRecent)
        return;
    // A sixth entry: drop the oldest, renumber the rest; the highest slot
    // keeps a copy of the fifth that is never read.
    removeRecentItems();
    // With five entries and a sixth added, slots 2 to 6 move down to 1 to 5. The oldest, in slot
    // 1, is lost and the newest ends up in slot 5. Every menu item is rebuilt with renumbered
    // captions.
    for (int i = 1; i <= maxRecent; ++i) {
        m_state.RecentDirs[static_cast<std::size_t>(i)] =
            m_state.RecentDirs[static_cast<std::size_t>(i) + 1];
        const QString path = platform::showName(m_state.RecentDirs[static_cast<std::size_t>(i)]);
        mnuSep1.append(addRecentItem(this, mnuFile, i,
                                     RecentCaption(i, path, QDir::separator(), QDir::rootPath(),
                                                   lastSeparatorPosition(path))));
    }
    m_state.RecentCount = maxRecent;
}

void Form1::SaveRecentDirs()
{
    // Slot 0 is skipped. This needs RecentDirs to hold at least RecentCount + 1 slots, which
    // LoadRecentDirs and AddRecentDir keep; an empty vector goes with a count of 0.
    const auto first = m_state.RecentDirs.begin() + (m_state.RecentDirs.empty() ? 0 : 1);
    m_recentStore.save(std::vector<std::string>(first, first + m_state.RecentCount));
}

void Form1::removeRecentItems()
{
    for (QAction *item : std::as_const(mnuSep1)) {
        mnuFile->removeAction(item);
        // The item is deleted later by the event loop, not at once.
        item->deleteLater();
    }
    mnuSep1.clear();
}

void Form1::mnuSep1_Click(int Index)
{
    // An index outside 1 to the current count, which is at most five, is ignored.
    if (Index < 1 || Index > maxRecent || Index > m_state.RecentCount)
        return;
    const std::string &path = m_state.RecentDirs[static_cast<std::size_t>(Index)];
    // When the drive cannot be set, the path is not tried.
    if (!drvList->setDrive(path) || !dirList->setPath(path))
        m_dialogs.message(this, QStringLiteral("Error loading path ! "), platform::Dialogs::Stop,
                          QStringLiteral("Orvane"));
}
