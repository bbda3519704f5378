#pragma once

#include "platform/dialogs.h"

namespace platform {

// Dialogs shown with Qt's standard boxes.
class QtDialogs : public Dialogs
{
public:
    void message(QWidget *parent, const QString &text, int style, const QString &title,
                 const QString &details = QString()) override;
    bool question(QWidget *parent, const QString &text, const QString &title,
                  const QString &accept, const QString &reject) override;
    QString inputBox(QWidget *parent, const QString &prompt, const QString &title) override;
    QString saveFileName(QWidget *parent, const QString &initialDir, const QString &filters,
                         int chosenFilter) override;
    void endProcess() override;
};

// "HTML files (*.htm)|*.htm|All files (*.*)|*.*" as Qt's name filters.
QStringList nameFilters(const QString &filters);

} // namespace platform
