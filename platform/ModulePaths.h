#pragma once
// Where the program looks for a module it loads on first use.
#include <QString>
#include <QStringList>

// lib/mewdrift/<file> beside the installed program; for a program run from the
// build tree, <build>/lib/mewdrift/<file> too. Empty before the application exists.
QStringList modulePaths(const QString& file);
