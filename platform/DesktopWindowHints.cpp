/*
 * Keeps one process-wide hints object that is never null; install() destroys the previous one, so
 * a reference from current() lasts only until then.
 */
#include "platform/DesktopWindowHints.h"

void DesktopWindowHints::keepOnDesktop(WId) {}

namespace {
std::unique_ptr<DesktopWindowHints>& slot()
{
    static std::unique_ptr<DesktopWindowHints> hints = std::make_unique<DesktopWindowHints>();
    return hints;
}
} // namespace

DesktopWindowHints& DesktopWindowHints::current()
{
    return *slot();
}

void DesktopWindowHints::install(std::unique_ptr<DesktopWindowHints> hints)
{
    slot() = hints ? std::move(hints) : std::make_unique<DesktopWindowHints>();
}
