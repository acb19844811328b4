#pragma once

// Installs the real desktop's platform services (window list, screens, call
// sensors, accessibility). Call once, after the application object exists.
void installX11Platform();
