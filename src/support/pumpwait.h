#pragma once

// Lets the event loop run for at least `milliseconds`, so the window keeps painting and
// answering clicks during a short pause, without spinning a core.
void PumpWait(int milliseconds);
