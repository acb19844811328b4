/*
 * Creates the one shared watcher on first use.
 */
#include "platform/StackingWatcher.h"

StackingWatcher& StackingWatcher::shared()
{
    static StackingWatcher* watcher = new StackingWatcher; // lives until exit
    return *watcher;
}
