#pragma once
// Start-up's own heap (settings, the sign-in, the first page's decoded files) handed back to
// the system once it is no longer needed.

namespace kelpa::platform::linux_desktop {

// Called when a web view's page finished loading; UI thread. The first call has the free heap
// trimmed a second later, after the first frames are out; later calls do nothing.
void trim_heap_after_first_load();

}  // namespace kelpa::platform::linux_desktop
