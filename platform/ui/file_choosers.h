#pragma once

#include <QComboBox>
#include <QListWidget>
#include <string>

namespace engine {
class FileServices;
}

namespace platform {

// Every path these choosers take or give is the file system's bytes; each
// entry keeps its bytes in its item data (a QByteArray under Qt::UserRole)
// and shows them through showName, so an entry always opens the very name it
// was listed with.

// The drive chooser: the mounted, ready volumes, the root first. Emits
// changed() when the chosen drive changes, by the user or by setDrive().
class DriveList : public QComboBox
{
    Q_OBJECT
public:
    explicit DriveList(QWidget *parent = nullptr);
    // The chosen volume's root path, ending in the separator.
    std::string drive() const;
    // Chooses the volume that holds path; false when none does.
    bool setDrive(const std::string &path);
    // Lists the volumes again, keeping the chosen one while it is mounted.
    void refresh();
signals:
    void changed();

protected:
    // A volume mounted since the last look shows up when the list opens.
    void showPopup() override;
};

// The directory chooser: the path's ancestors from the root down, then the
// path's subdirectories; a double-click (or Enter) opens the entry. Emits
// changed() whenever the path changes, also when set by code.
class DirectoryList : public QListWidget
{
    Q_OBJECT
public:
    explicit DirectoryList(engine::FileServices &files, QWidget *parent = nullptr);
    // Absolute path without a trailing separator (but "/" for the root).
    std::string path() const;
    // False, and nothing changes, when path is not an existing directory.
    bool setPath(const std::string &path);
    // Whether setPath would open path (an absolute path).
    bool canOpen(const std::string &path) const;
    // Goes to the root of the drive chosen in drives. When that cannot be
    // read, drives goes back to this list's drive (without a second
    // changed()), unreadable is set to the root that failed and the result is
    // false.
    bool followDrive(DriveList &drives, std::string &unreadable);
signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(QListWidgetItem *item);
    void refill();
    engine::FileServices &m_files;
    std::string m_path;
};

// The file list: the files of its path that match its pattern, as the runs
// enumerate them. Emits doubleClicked() on a double-click of an entry.
class FileList : public QListWidget
{
    Q_OBJECT
public:
    explicit FileList(engine::FileServices &files, QWidget *parent = nullptr);
    std::string path() const;
    void setPath(const std::string &path);
    // The directory a run takes: path, ending in the separator.
    std::string runDirectory() const;
    QString pattern() const;
    void setPattern(const QString &pattern);
    // The selected file's bare name, "" when none is selected.
    std::string fileName() const;
    // The entry listing the bare name, null when none does.
    QListWidgetItem *itemOf(const std::string &name) const;
    // Lists the files again.
    void refresh();
signals:
    void doubleClicked();

protected:
    // Enter adds like a double-click, for keyboard users.
    void keyPressEvent(QKeyEvent *event) override;

private:
    engine::FileServices &m_files;
    std::string m_path;
    QString m_pattern = QStringLiteral("*.*");
};

} // namespace platform
