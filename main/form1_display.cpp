// The display's handlers come with the display feature.
#include "main/form1.h"

void Form1::lstSelected_KeyPress() {}
void Form1::txtDisplay_GotFocus() {}
void Form1::mnuFindinDisplay_Click() {}
void Form1::mnuFindAgain_Click() {}
void Form1::mnuSaveAs_Click() {}
