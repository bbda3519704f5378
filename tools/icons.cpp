#include "tools/icons.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares a function at namespace level; it cannot sit in a
// namespace of ours.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

void registerIcons()
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
}
