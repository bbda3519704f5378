/*
 * Provides three choosers for picking files: a volume box of mounted, real volumes; a directory
 * list drawn as the path from the root down, followed by the open directory's subdirectories; and
 * a file list filtered by a pattern. Volume and directory items keep their full path as item data,
 * while their text shows native separators. Listings go through engine::FileServices as UTF-8 path
 * bytes. DriveList and DirectoryList emit changed when their choice moves, while FileList re-lists
 * only when its path or pattern is set.
 */
#include "platform/file_choosers.h"

#include "engine/file_services.h"
#include "platform/codec.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Paths are kept in Qt's form with forward slashes; native separators appear only in shown text.
const QChar separator = QLatin1Char('/');

QString withSeparator(const QString &path)
{
    return path.endsWith(separator) ? path : path + separator;
}

bool isAtOrBelow(const QString &path, const QString &top)
{
    // Appending the separator keeps "/devices" from counting as below "/dev".
    return path == top || path.startsWith(top + separator);
}

// Kernel and runtime file systems hold nothing a user edits; listing them
// would bury the real volumes.
bool isPseudoVolume(const QStorageInfo &volume)
{
    static const QStringList systemTops = {QStringLiteral("/proc"), QStringLiteral("/sys"),
                                           QStringLiteral("/dev"), QStringLiteral("/run")};
    static const QStringList pseudoTypes = {
        QStringLiteral("proc"),       QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),     QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"), QStringLiteral("debugfs"),     QStringLiteral("tracefs"),
        QStringLiteral("pstore"),     QStringLiteral("bpf"),         QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),  QStringLiteral("fusectl"),     QStringLiteral("configfs"),
        QStringLiteral("autofs"),     QStringLiteral("binfmt_misc"), QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),       QStringLiteral("efivarfs"),    QStringLiteral("selinuxfs")};
    const QString root = volume.rootPath();
    // A volume counts as pseudo when its root lies at or below one of these tops, or when its file
    // system type is listed.
    for (const QString &top : systemTops)
        if (isAtOrBelow(root, top))
            return true;
    return pseudoTypes.contains(QString::fromLatin1(volume.fileSystemType()));
}

// The roots of the mounted, ready volumes; the file system's root first.
QStringList volumeRoots()
{
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || isPseudoVolume(volume))
            continue;
        const QString root = volume.rootPath();
        // Containers bind single files (/etc/hosts) as mounts.
        if (!QFileInfo(root).isDir() || roots.contains(root))
            continue;
        roots.append(root);
    }
    std::sort(roots.begin(), roots.end());
    const QString top = QDir::rootPath();
    // The root is removed wherever sorting put it and then prepended, so it heads the list even
    // when no listed volume has it as its root.
    roots.removeAll(top);
    roots.prepend(top);
    return roots;
}

// Each directory item keeps its full path and its depth under these roles; the delegate reads the
// depth.
constexpr int pathRole = Qt::UserRole;
constexpr int depthRole = Qt::UserRole + 1;

// Indents each entry by its depth below the root, so the open directories
// read as a path from the root down and the subdirectories as their children.
class DepthDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented = option;
        indented.rect.adjust(indent(index), 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += indent(index);
        return size;
    }

private:
    // Ten pixels a level: an entry at depth 3 starts 30 pixels in, and its size hint is widened by
    // the same amount.
    static int indent(const QModelIndex &index) { return 10 * index.data(depthRole).toInt(); }
};

} // namespace

DriveList::DriveList(QWidget *parent)
    : QComboBox(parent)
{
    for (const QString &root : volumeRoots())
        addItem(QDir::toNativeSeparators(root), root);
    connect(this, &QComboBox::currentIndexChanged, this, &DriveList::changed);
}

// Returns an empty root when nothing is current; otherwise the root ends in a separator, as "/" or
// "/mnt/data/".
QString DriveList::drive() const
{
    const QString root = currentData().toString();
    return root.isEmpty() ? root : withSeparator(root);
}

bool DriveList::setDrive(const QString &path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return false;
    const QString target = QDir::cleanPath(path);
    // Picks the listed root that is the longest prefix of path. With "/" and "/home",
    // "/home/user/x" picks "/home", and "/homework" picks "/", since the prefix test adds a
    // separator.
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = QDir::cleanPath(itemData(i).toString());
        const bool holds = target == root || target.startsWith(withSeparator(root));
        if (holds && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    // Returns false, with the choice unchanged, for an empty or relative path, or when no root
    // holds it.
    if (best < 0)
        return false;
    setCurrentIndex(best);
    return true;
}

void DriveList::refresh()
{
    const QString chosen = currentData().toString();
    int keep = -1;
    {
        // Signals are blocked while the items are rebuilt, so clearing and refilling do not emit
        // changed for the passing indexes.
        const QSignalBlocker blocker(this);
        clear();
        for (const QString &root : volumeRoots())
            addItem(QDir::toNativeSeparators(root), root);
        keep = findData(chosen);
        setCurrentIndex(keep >= 0 ? keep : 0);
    }
    // The chosen volume went away: the root stands in, and the choosers follow.
    if (keep < 0)
        emit changed();
}

// Re-reads the volumes before dropping down, so mounts made or undone since then show up.
void DriveList::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

DirectoryList::DirectoryList(engine::FileServices &files, QWidget *parent)
    : QListWidget(parent)
    , m_files(files)
{
    setUniformItemSizes(true);
    setItemDelegate(new DepthDelegate(this));
    connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryList::open);
}

QString DirectoryList::path() const
{
    return m_path;
}

bool DirectoryList::setPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A relative path is taken from the working directory, which stays as it is.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    // The path must name a directory through FileServices; on false, the list and path stay as
    // they were.
    if (!m_files.isDirectory(toPathBytes(absolute)))
        return false;
    m_path = absolute;
    refill();
    emit changed();
    return true;
}

void DirectoryList::keyPressEvent(QKeyEvent *event)
{
    // Return or Enter opens the current entry, as a double click would.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        open(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirectoryList::open(QListWidgetItem *item)
{
    // An entry of the path leads back up to that ancestor, and a subdirectory entry goes down into
    // it.
    if (item)
        setPath(item->data(pathRole).toString());
}

void DirectoryList::refill()
{
    clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto addEntry = [&](const QString &text, const QString &path, int depth, const QIcon &icon) {
        auto *item = new QListWidgetItem(icon, text, this);
        item->setData(pathRole, path);
        item->setData(depthRole, depth);
        return item;
    };

    // The root prefix is what precedes the first directory name.
    const qsizetype rootLength = m_path.indexOf(separator) + 1;
    // For "/usr/local", rootLength is 1, so the entries are "/" at depth 0, "usr" at 1 and "local"
    // at 2, each holding its full path. Subdirectories follow at depth 3.
    QString walked = m_path.left(rootLength);
    QListWidgetItem *current = addEntry(QDir::toNativeSeparators(walked), walked, 0, openIcon);
    int depth = 0;
    for (const QString &name : m_path.mid(rootLength).split(separator, Qt::SkipEmptyParts)) {
        // withSeparator keeps "/" from becoming "//" when the first name is added.
        walked = withSeparator(walked) + name;
        current = addEntry(name, walked, ++depth, openIcon);
    }

    std::vector<std::string> names;
    std::string error;
    // An unreadable directory still shows the way to it.
    if (m_files.listSubdirectories(toPathBytes(withSeparator(m_path)), names, error)) {
        const QString parent = withSeparator(m_path);
        for (const std::string &name : names) {
            const QString text = fromPathBytes(name);
            addEntry(text, parent + text, depth + 1, closedIcon);
        }
    }
    // The open directory, the last path entry, is made current and scrolled into view.
    setCurrentItem(current);
    scrollToItem(current);
}

FileList::FileList(engine::FileServices &files, QWidget *parent)
    : QListWidget(parent)
    , m_files(files)
{
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemDoubleClicked, this, &FileList::doubleClicked);
}

QString FileList::path() const
{
    return m_path;
}

// Each setter re-lists at once, so setting both path and pattern lists the directory twice.
void FileList::setPath(const QString &path)
{
    m_path = path;
    refresh();
}

QString FileList::pattern() const
{
    return m_pattern;
}

void FileList::setPattern(const QString &pattern)
{
    m_pattern = pattern;
    refresh();
}

QString FileList::fileName() const
{
    const QList<QListWidgetItem *> chosen = selectedItems();
    return chosen.isEmpty() ? QString() : chosen.first()->text();
}

void FileList::refresh()
{
    clear();
    // An empty path, or a listing that fails, leaves the list empty.
    if (m_path.isEmpty())
        return;
    std::vector<std::string> names;
    std::string error;
    if (!m_files.listFiles(toPathBytes(withSeparator(m_path)), toBytes(m_pattern), names, error))
        return;
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string &name : names)
        entries.append(fromPathBytes(name));
    addItems(entries);
}

void FileList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        emit doubleClicked();
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace platform
