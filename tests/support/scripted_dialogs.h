#pragma once

#include "platform/ui/dialogs.h"

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

// Dialogs for tests: records every box shown and answers input boxes, save
// and open dialogs from queues (an empty queue answers "", like a cancel).
class ScriptedDialogs : public platform::Dialogs
{
public:
    struct Shown
    {
        enum Kind { Message, Input, Save, Question, Open };
        Kind kind = Message;
        QString text;        // message text, input prompt or question
        int style = 0;       // message style
        QString title;       // message, input or question title
        QString details;     // message details part
        QStringList answers; // question: accept, then reject
        QString initialDir;  // save or open dialog
        QString filters;     // save or open dialog
        int chosenFilter = 0;
    };

    QList<Shown> shown;
    QStringList inputAnswers;
    QStringList saveAnswers;
    QStringList openAnswers;
    QList<bool> questionAnswers; // an empty queue answers reject
    int endProcessCalls = 0;
    // Told of each message as it is shown, for callers that time what leads
    // up to it.
    std::function<void(const Shown &)> onMessage;

    void message(QWidget *, const QString &text, int style, const QString &title,
                 const QString &details = QString()) override
    {
        Shown s;
        s.kind = Shown::Message;
        s.text = text;
        s.style = style;
        s.title = title;
        s.details = details;
        shown.append(s);
        if (onMessage)
            onMessage(s);
    }

    bool question(QWidget *, const QString &text, const QString &title, const QString &accept,
                  const QString &reject) override
    {
        Shown s;
        s.kind = Shown::Question;
        s.text = text;
        s.title = title;
        s.answers = {accept, reject};
        shown.append(s);
        return !questionAnswers.isEmpty() && questionAnswers.takeFirst();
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

    QString openFileName(QWidget *, const QString &initialDir, const QString &filters) override
    {
        Shown s;
        s.kind = Shown::Open;
        s.initialDir = initialDir;
        s.filters = filters;
        shown.append(s);
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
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

} // namespace testsupport
