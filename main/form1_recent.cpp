// The recent-directory handlers come with the recent-directories feature.
#include "main/form1.h"

void Form1::LoadRecentDirs() {}
void Form1::AddRecentDir(const std::string &) {}
void Form1::SaveRecentDirs() {}
void Form1::mnuSep1_Click(int) {}
