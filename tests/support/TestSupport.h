#pragma once
#include <QString>
#include <functional>

namespace testsupport {

// The repository root and the build tree, as CTest hands them to every test.
QString sourceDir();
QString binaryDir();

// Runs the Qt event loop until `done` returns true or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace testsupport
