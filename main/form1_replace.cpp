// The replace routes come with the replace feature.
#include "main/form1.h"

void Form1::replaceInDirectoryRoute(const std::string &, bool) {}
void Form1::replaceSelectedRoute(const std::string &) {}
