// The search routes come with the search feature.
#include "main/form1.h"

void Form1::searchRoute(const std::string &, bool) {}
