#include "bench/window_bench.h"

#include "platform/ui/file_choosers.h"
#include "tools/frm_pagelist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <memory>

// pagelist DIR PATTERN TITLE NAME: the link-page tool opened on DIR, its
// three boxes typed, Link clicked. Prints the number of boxes it showed: one
// when the page was written.
int pagelistWindowMode(WindowBench &bench, int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const QString directory = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    const auto window =
        std::make_unique<frmPagelist>(bench.dialogs, bench.files, directory.toStdString());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    window->txtExt->setText(QString::fromLocal8Bit(argv[1]));
    window->txtTitle->setText(QString::fromLocal8Bit(argv[2]));
    window->txtSaveAs->setText(QString::fromLocal8Bit(argv[3]));
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    window->cmdLink->click();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    const QList<testsupport::ScriptedDialogs::Shown> messages = bench.dialogs.messages();
    const bool written = messages.size() == 1 &&
                         messages.first().text.startsWith(QStringLiteral("A linkfile was created"));
    if (!written && !messages.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(messages.last().text));
    std::printf("{\"written\":%s,\"seconds\":%.6f}\n", written ? "true" : "false", seconds);
    return written ? 0 : 1;
}
