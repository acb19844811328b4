// The fakes are header-only; this file gives the library its object code.
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeCallSensors.h"
#include "platform/fake/FakeMischiefPort.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"
