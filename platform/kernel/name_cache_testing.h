// Controls of the device file system's cache of folder names, for the tests
// of that cache only; the programs never call them.
#pragma once

#include <cstddef>

namespace qk {

enum class NameNotifications {
  kApplied,   // the kernel's notifications are applied before each lookup
  kHeldBack,  // they wait in the kernel's queue, as if they had not arrived
  kOff,       // none are asked for: folders are kept by their times alone
};
// Starts from nothing known when notifications are turned off or on again.
void SetNameNotificationsForTest(NameNotifications state);

// How many folders' names are kept at most.
size_t NameCacheBoundForTest();

}  // namespace qk
