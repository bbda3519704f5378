#pragma once

#include "platform/ui/dialogs.h"

#include <QStringList>
#include <string>

namespace platform {

// Dialogs shown with Qt's standard boxes.
class QtDialogs : public Dialogs
{
public:
    void message(QWidget *parent, const QString &text, int style, const QString &title,
                 const QString &details = QString()) override;
    bool question(QWidget *parent, const QString &text, const QString &title, const QString &accept,
                  const QString &reject) override;
    QString inputBox(QWidget *parent, const QString &prompt, const QString &title) override;
    QString saveFileName(QWidget *parent, const QString &initialDir, const QString &filters,
                         int chosenFilter) override;
    QString openFileName(QWidget *parent, const QString &initialDir,
                         const QString &filters) override;
    void endProcess() override;
};

// "HTML files (*.htm)|*.htm|All files (*.*)|*.*" as Qt's name filters.
QStringList nameFilters(const QString &filters);

// Qt's file dialog knows names only as text, decoding each as UTF-8 with
// U+FFFD for what is not: it cannot enter a directory whose name is not
// UTF-8, and a file chosen in its list comes back under a name that may not
// exist. dialogStartDirectory gives the nearest directory it can show;
// chosenPathBytes takes the dialog's answer back to the bytes of the entry
// the user chose: the answer's UTF-8 when that names an entry or U+FFFD is
// not in it, else the one entry of its directory that Qt shows under the
// same text (when two do, the answer's own UTF-8, as Qt means it).
QString dialogStartDirectory(const std::string &directory);
std::string chosenPathBytes(const QString &chosen);

} // namespace platform
