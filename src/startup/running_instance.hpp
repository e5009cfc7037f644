#pragma once
// The instance lock and socket this process holds as the running copy (made in run()).

namespace kelpa::startup {

// From now on later launches are told at once, from a thread of the instance's own, that this
// copy quits; each waits for it to end and then starts. On the UI thread; nothing before the
// program is the running copy.
void tell_later_launches_this_copy_quits();

}  // namespace kelpa::startup
