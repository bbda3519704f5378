#pragma once

#include <QString>

// The Manual message of each window, with its title.
QString mainManualText();
QString pagelistManualText();
QString tracewiseManualText();
