// Deleting a window's object once its whole message stack has unwound. A prompt's window
// can be destroyed from inside a message of one of its child controls (the allow button
// sends WM_COMMAND while it still handles the click); the prompt owns those controls'
// objects, so it is freed from a message posted to its thread, when no handler of it or
// of its children is running any more.
#pragma once

#include <functional>

namespace tray {

// Runs `destroy` from the next message this thread handles (at once when no window
// for the posting can be had).
void DeleteLater(std::function<void()> destroy);
// Runs every pending deletion now; for owners that end while no message runs.
void FlushDeletions();

}  // namespace tray
