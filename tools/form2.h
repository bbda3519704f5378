#pragma once

#include "platform/ui/window_fwd.h"

#include <QDialog>

// The About window of the main program. A dialog, so that assistive
// technology announces it as one.
class Form2 : public QDialog
{
    Q_OBJECT
public:
    explicit Form2(QWidget *parent = nullptr);

    QLabel *Picture1{}, *Label4{}, *Label2{}, *Label3{}, *Label5{}, *Label6{}, *Label7{}, *Label1{};
    QPushButton *Command1{};

public slots:
    void Command1_Click();
};
