#pragma once

#include <QString>

#include <string>

class QWidget;

namespace platform {

// Every modal service a window uses: message boxes, the input box, the open
// and save dialogs and ending the process. Windows take one in their constructor, so
// tests can pass a scripted one that records and answers.
class Dialogs
{
public:
    // Message box styles: a plain OK box, or OK with an icon.
    enum Style { Plain = 0, Stop = 16, Exclamation = 48, Information = 64 };

    virtual ~Dialogs() = default;

    // An empty title means the application's title. details, when not empty,
    // is the box's details part (the toolkit's "Show Details..."): the whole
    // list of what text only counts, such as every file a run could not take.
    virtual void message(QWidget *parent, const QString &text, int style, const QString &title,
                         const QString &details = QString()) = 0;
    // A question with two answers, the first one the default; true when the
    // user chose accept. Closing the box answers reject.
    virtual bool question(QWidget *parent, const QString &text, const QString &title,
                          const QString &accept, const QString &reject) = 0;
    // The text entered, or "" when cancelled.
    virtual QString inputBox(QWidget *parent, const QString &prompt, const QString &title) = 0;
    // filters: pairs "description|pattern|description|pattern"; chosenFilter
    // counts pairs from 0. Asks before overwriting. "" when cancelled.
    // initialDir and the answer are paths carried as pathText (codec.h), so a
    // name that is not UTF-8 goes both ways with its exact bytes.
    virtual QString saveFileName(QWidget *parent, const QString &initialDir, const QString &filters,
                                 int chosenFilter) = 0;
    // An existing file to open: filters and paths as for saveFileName. ""
    // when cancelled.
    virtual QString openFileName(QWidget *parent, const QString &initialDir,
                                 const QString &filters) = 0;
    // Ends the process once control returns to the event loop.
    virtual void endProcess() = 0;

    // The save dialog in bytes: starts in directory and gives the chosen
    // path, "" when cancelled.
    std::string savePath(QWidget *parent, const std::string &directory, const QString &filters);
    // The open dialog in bytes, as savePath.
    std::string openPath(QWidget *parent, const std::string &directory, const QString &filters);
};

} // namespace platform
