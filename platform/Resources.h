#pragma once
// Where the installed resources are: <prefix>/share/mewdrift relative to the
// executable, then (only in builds made to run from the source tree) the build
// tree's share folder and the source tree's shared/.
#include <QString>
#include <QStringList>

namespace Resources {

// Folders searched for "shared/<name>", in order.
QStringList sharedDirs();
// Folders searched for Info.json, in order.
QStringList infoDirs();

} // namespace Resources
