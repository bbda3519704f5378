/*
 * Implements the three linked browser widgets over the file system's bytes. DriveList offers the
 * roots of the mounted real volumes, and each item stores its root as bytes. DirectoryList shows
 * the open directory as the chain of its ancestors from the root, indented by DepthDelegate, then
 * its subdirectories, and emits changed whenever setPath succeeds. FileList lists a directory's
 * files that match a pattern. Items keep their exact path or name bytes in their data and use
 * showName only for display, while listing and directory tests go through engine::FileServices.
 */
#include "platform/ui/file_choosers.h"

#include "engine/files/file_services.h"
#include "platform/ui/codec.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace platform {

namespace {

const QChar separator = QLatin1Char('/');
constexpr char separatorByte = '/';

std::string withSeparator(const std::string &path)
{
    // Example: "/home" gives "/home/", "/" stays "/", and "" gives "/".
    return !path.empty() && path.back() == separatorByte ? path : path + separatorByte;
}

QByteArray asData(const std::string &bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string fromData(const QVariant &data)
{
    const QByteArray bytes = data.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// "." and ".." resolved and doubled separators dropped, on the bytes, as
// QDir::cleanPath does on text; no trailing separator but for the root.
std::string cleanPath(const std::string &path)
{
    // lexically_normal works on the bytes alone and does not read the disk, so symbolic links are
    // not followed. Example: "/a/./b/../c//" normalizes to "/a/c/", and the loop then leaves
    // "/a/c".
    std::string clean = std::filesystem::path(path).lexically_normal().native();
    while (clean.size() > 1 && clean.back() == separatorByte)
        clean.pop_back();
    return clean;
}

bool isAtOrBelow(const QString &path, const QString &top)
{
    // The added separator keeps a root such as "/procfs" from counting as below "/proc".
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
    for (const QString &top : systemTops)
        if (isAtOrBelow(root, top))
            return true;
    // A volume outside those tops is still dropped when its type is one of the kernel file
    // systems.
    return pseudoTypes.contains(QString::fromLatin1(volume.fileSystemType()));
}

// The roots of the mounted, ready volumes; the file system's root first.
// QStorageInfo gives them as text: a mount point whose name is not UTF-8 is
// not offered.
QStringList volumeRoots()
{
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || isPseudoVolume(volume))
            continue;
        const QString root = volume.rootPath();
        // Containers bind single files (/etc/hosts) as mounts.
        if (!QFileInfo(root).isDir() || roots.contains(root) ||
            root.contains(QChar::ReplacementCharacter))
            continue;
        roots.append(root);
    }
    // The list is sorted first and the file system's root then moved to the front, so the root
    // leads whatever its position in the sort and the rest stay in text order.
    std::sort(roots.begin(), roots.end());
    const QString top = QDir::rootPath();
    roots.removeAll(top);
    roots.prepend(top);
    return roots;
}

constexpr int pathRole = Qt::UserRole;
// Each directory item carries its full path bytes under pathRole and its depth below the root
// under depthRole.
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
        // Each depth level shifts the entry 10 pixels right. sizeHint adds the same width, so a
        // deep entry's text is not cut off.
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
    static int indent(const QModelIndex &index) { return 10 * index.data(depthRole).toInt(); }
};

} // namespace

DriveList::DriveList(QWidget *parent)
    : QComboBox(parent)
{
    for (const QString &root : volumeRoots())
        addItem(QDir::toNativeSeparators(root), asData(toBytes(root)));
    // Every index change, whether from the user or from code, becomes changed.
    connect(this, &QComboBox::currentIndexChanged, this, &DriveList::changed);
}

std::string DriveList::drive() const
{
    const std::string root = fromData(currentData());
    // An empty chooser gives "" rather than a lone separator.
    return root.empty() ? root : withSeparator(root);
}

bool DriveList::setDrive(const std::string &path)
{
    // Only an absolute path can lie on a volume root.
    if (path.empty() || path.front() != separatorByte)
        return false;
    const std::string target = cleanPath(path);
    int best = -1;
    std::size_t bestLength = 0;
    for (int i = 0; i < count(); ++i) {
        const std::string root = cleanPath(fromData(itemData(i)));
        // A root holds the target when the two are equal or the root plus a separator is a prefix
        // of it, so "/mnt/a" does not hold "/mnt/ab". The longest holding root wins: "/mnt/usb/x"
        // picks "/mnt/usb" over "/".
        const bool holds = target == root || target.starts_with(withSeparator(root));
        if (holds && (best < 0 || root.size() > bestLength)) {
            best = i;
            bestLength = root.size();
        }
    }
    if (best < 0)
        return false;
    // Moving the index emits changed through the connection made in the constructor.
    setCurrentIndex(best);
    return true;
}

void DriveList::refresh()
{
    const QVariant chosen = currentData();
    int keep = -1;
    {
        // Signals are blocked while the list is cleared and refilled, so handlers never see a
        // passing drive.
        const QSignalBlocker blocker(this);
        clear();
        for (const QString &root : volumeRoots())
            addItem(QDir::toNativeSeparators(root), asData(toBytes(root)));
        // The chosen root is found again by its bytes. When that volume is no longer listed, keep
        // is -1 and the first entry, the file system's root, is taken.
        keep = findData(chosen);
        setCurrentIndex(keep >= 0 ? keep : 0);
    }
    // The chosen volume went away: the root stands in, and the choosers follow.
    if (keep < 0)
        emit changed();
}

void DriveList::showPopup()
{
    // The list is rebuilt each time it opens, so volumes mounted or removed since then appear or
    // vanish.
    refresh();
    QComboBox::showPopup();
}

DirectoryList::DirectoryList(engine::FileServices &files, QWidget *parent)
    : QListWidget(parent)
    , m_files(files)
{
    setUniformItemSizes(true);
    // The delegate's parent is the list, which owns it.
    setItemDelegate(new DepthDelegate(this));
    connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryList::open);
}

std::string DirectoryList::path() const
{
    return m_path;
}

bool DirectoryList::followDrive(DriveList &drives, std::string &unreadable)
{
    // drive() ends in a separator, which setPath's cleaning removes.
    if (setPath(drives.drive()))
        return true;
    // unreadable is written only on failure.
    unreadable = drives.drive();
    // The chooser goes back to the drive of the current directory with signals blocked, so this
    // correction does not run the drive handler again.
    const QSignalBlocker blocker(drives);
    drives.setDrive(m_path);
    return false;
}

bool DirectoryList::setPath(const std::string &path)
{
    if (path.empty())
        return false;
    // A relative path is taken from the working directory, which stays as it is.
    const std::string absolute =
        cleanPath(path.front() == separatorByte ? path : withSeparator(workingDirectory()) + path);
    // A path that is not an existing absolute directory leaves m_path, the items and listeners
    // untouched.
    if (absolute.empty() || absolute.front() != separatorByte || !m_files.isDirectory(absolute))
        return false;
    m_path = absolute;
    // refill runs before changed, so handlers that read path() or the items already see the new
    // directory.
    refill();
    emit changed();
    return true;
}

bool DirectoryList::canOpen(const std::string &path) const
{
    // Unlike setPath, this refuses a relative path and does no cleaning.
    return !path.empty() && path.front() == separatorByte && m_files.isDirectory(path);
}

void DirectoryList::keyPressEvent(QKeyEvent *event)
{
    // Return or Enter opens the current item as a double-click does; other keys keep the list's
    // navigation.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        open(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirectoryList::open(QListWidgetItem *item)
{
    if (item)
        setPath(fromData(item->data(pathRole)));
}

void DirectoryList::refill()
{
    clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto addEntry = [&](const QString &text, const std::string &path, int depth,
                        const QIcon &icon) {
        auto *item = new QListWidgetItem(icon, text, this);
        item->setData(pathRole, asData(path));
        item->setData(depthRole, depth);
        return item;
    };

    // The root prefix is what precedes the first directory name.
    const std::size_t rootLength = m_path.find(separatorByte) + 1;
    // m_path starts with "/", so the prefix is "/". Example: "/home/u/docs" gives "/" at depth 0,
    // then "home" at 1, "u" at 2 and "docs" at 3, and current ends on "docs".
    std::string walked = m_path.substr(0, rootLength);
    QListWidgetItem *current = addEntry(showName(walked), walked, 0, openIcon);
    int depth = 0;
    for (std::size_t start = rootLength; start < m_path.size();) {
        std::size_t end = m_path.find(separatorByte, start);
        if (end == std::string::npos)
            end = m_path.size();
        // An empty piece from a doubled separator is skipped.
        if (end > start) {
            const std::string name = m_path.substr(start, end - start);
            walked = withSeparator(walked);
            walked += name;
            // Each ancestor shows only its own name but stores the full path walked so far, which
            // is what opening it passes to setPath.
            current = addEntry(showName(name), walked, ++depth, openIcon);
        }
        start = end + 1;
    }

    std::vector<std::string> names;
    std::string error;
    // An unreadable directory still shows the way to it.
    if (m_files.listSubdirectories(withSeparator(m_path), names, error)) {
        // Subdirectories sit one level deeper than the open directory, and each stores its full
        // path.
        const std::string parent = withSeparator(m_path);
        for (const std::string &name : names)
            addEntry(showName(name), parent + name, depth + 1, closedIcon);
    }
    // The open directory's own entry is made current and scrolled into view, which matters when a
    // deep chain runs past the visible rows.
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

std::string FileList::runDirectory() const
{
    std::string directory = m_path;
    // An empty path gives "/".
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    return directory;
}

std::string FileList::path() const
{
    return m_path;
}

void FileList::setPath(const std::string &path)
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

std::string FileList::fileName() const
{
    const QList<QListWidgetItem *> chosen = selectedItems();
    // The first of the selected items is taken, and its name comes from the bytes stored with it,
    // not from its shown text.
    return chosen.isEmpty() ? std::string() : fromData(chosen.first()->data(Qt::UserRole));
}

QListWidgetItem *FileList::itemOf(const std::string &name) const
{
    const QByteArray wanted = asData(name);
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(Qt::UserRole).toByteArray() == wanted)
            return item(i);
    return nullptr;
}

void FileList::refresh()
{
    clear();
    // With no directory set, the list stays empty.
    if (m_path.empty())
        return;
    std::vector<std::string> names;
    std::string error;
    // The pattern is passed as UTF-8 bytes. A listing that fails leaves the list empty, and no
    // error is shown.
    if (!m_files.listFiles(withSeparator(m_path), toBytes(m_pattern), names, error))
        return;
    // One insertion for all entries: an item at a time costs twice as much
    // for a directory of many files.
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string &name : names)
        entries.append(showName(name));
    addItems(entries);
    for (int i = 0; i < count(); ++i)
        item(i)->setData(Qt::UserRole, asData(names[static_cast<std::size_t>(i)]));
}

void FileList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        // Return or Enter on a current item acts as a double-click through the same doubleClicked
        // signal.
        emit doubleClicked();
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace platform
