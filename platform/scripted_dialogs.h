#pragma once

#include "platform/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// Dialogs for tests: records every box shown and answers input boxes and save
// dialogs from queues (an empty queue answers "", like a cancel).
class ScriptedDialogs : public Dialogs
{
public:
    struct Shown
    {
        enum Kind { Message, Input, Save };
        Kind kind = Message;
        QString text;   // message text or input prompt
        int style = 0;  // message style
        QString title;  // message or input title
        QString initialDir; // save dialog
        QString filters;    // save dialog
        int chosenFilter = 0;
    };

    QList<Shown> shown;
    QStringList inputAnswers;
    QStringList saveAnswers;
    int endProcessCalls = 0;

    void message(QWidget *, const QString &text, int style, const QString &title) override
    {
        Shown s;
        s.kind = Shown::Message;
        s.text = text;
        s.style = style;
        s.title = title;
        shown.append(s);
    }

    QString inputBox(QWidget *, const QString &prompt, const QString &title) override
    {
        Shown s;
        s.kind = Shown::Input;
        s.text = prompt;
        s.title = title;
        shown.append(s);
        return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
    }

    QString saveFileName(QWidget *, const QString &initialDir, const QString &filters,
                         int chosenFilter) override
    {
        Shown s;
        s.kind = Shown::Save;
        s.initialDir = initialDir;
        s.filters = filters;
        s.chosenFilter = chosenFilter;
        shown.append(s);
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }

    void endProcess() override { ++endProcessCalls; }

    // The messages only, in order.
    QList<Shown> messages() const
    {
        QList<Shown> result;
        for (const Shown &s : shown)
            if (s.kind == Shown::Message)
                result.append(s);
        return result;
    }
};

} // namespace platform
