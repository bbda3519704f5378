#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About window of the main program. A dialog, so that assistive
// technology announces it as one.
class Form2 : public QDialog
{
    Q_OBJECT
public:
    explicit Form2(QWidget *parent = nullptr);

    QLabel *Picture1 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Command1 = nullptr;

public slots:
    void Command1_Click();
};
