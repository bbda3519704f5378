/*
 * Times Preview Replacement over a tree through the main form, set up as a user would. The Preview
 * menu item is triggered and timed while an application-wide event filter notes when the preview's
 * file list first paints a row. Afterwards the preview window is found among the form's children
 * and its rows are summed. The line also gives the process's peak memory.
 */
#include "bench/window_bench.h"

#include "main/form1.h"
#include "main/preview_window.h"
#include "platform/ui/file_choosers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPaintEvent>
#include <QRadioButton>
#include <QTreeWidget>

#include <cstdio>

#include <sys/resource.h>

namespace {

// Notes when the preview's file list first paints a file: what the user
// sees of the run, as against when the run found it.
class FirstShown : public QObject
{
public:
    // Holds the clock by reference, so the timer must outlive the filter; here both live in the
    // same scope.
    explicit FirstShown(const QElapsedTimer &clock)
        : m_clock(clock)
    {
    }
    qint64 nanoseconds = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the first such paint counts; when none comes, nanoseconds stays -1 and
        // first_shown_seconds prints as -0.000000.
        if (nanoseconds < 0 && event->type() == QEvent::Paint) {
            // Paint events reach a tree widget's viewport, whose parent is the list itself.
            auto *list = qobject_cast<QTreeWidget *>(watched->parent());
            if (list && list->objectName() == QLatin1String("lstFiles") &&
                list->topLevelItemCount() > 0)
                nanoseconds = m_clock.nsecsElapsed();
        }
        // Returning false lets every event go on to its widget unchanged.
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

} // namespace

int previewTreeWindowMode(WindowBench &bench, int argc, char **argv)
{
    if (argc != 4)
        return 2;
    Form1 &form = bench.windows.form1();
    form.show();
    form.dirList->setPath(argv[0]);
    form.Check1->click();
    form.optTree->click();
    form.txtExt->setText(QString::fromLocal8Bit(argv[1]));
    form.txtOld->setText(QString::fromLocal8Bit(argv[2]));
    form.txtNew->setText(QString::fromLocal8Bit(argv[3]));

    QElapsedTimer timer;
    FirstShown firstShown(timer);
    qApp->installEventFilter(&firstShown);
    timer.start();
    form.mnuPreview->trigger();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // Removed as soon as the trigger returns, so later paints cannot count.
    qApp->removeEventFilter(&firstShown);

    const auto *preview = form.findChild<PreviewWindow *>();
    if (!preview)
        return 1;
    long long hits = 0;
    // Column 1 of each row holds that file's count; text that is not a number adds 0.
    for (int row = 0; row < preview->lstFiles->topLevelItemCount(); ++row)
        hits += preview->lstFiles->topLevelItem(row)->text(1).toLongLong();
    // ru_maxrss is in kilobytes on Linux, hence the division by 1024 for megabytes.
    struct rusage usage
    {
    };
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"files\":%d,\"hits\":%lld,\"seconds\":%.6f,\"first_shown_seconds\":%.6f,"
                "\"max_rss_mb\":%.1f}\n",
                preview->lstFiles->topLevelItemCount(), hits, seconds,
                static_cast<double>(firstShown.nanoseconds) / 1e9,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
