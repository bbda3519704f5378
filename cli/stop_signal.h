#pragma once

namespace cli {

// The first SIGINT or SIGTERM asks the run in hand to stop after its file:
// what it did is kept and reported, and the process then exits with
// 128 plus the signal's number if the stop cut the run short (a signal
// after its last file changes nothing). A second one ends the process at once, which
// loses nothing: every rename is atomic and the undo journal is written
// before each batch of renames.
void stopOnSignals();

// The signal that asked for a stop, or 0.
int stopSignal();

// The run stopped before its end, on the signal.
void noteCutShort();
// The signal that cut the run short, or 0.
int cutShortBy();

// Listener is a run's listener type: the run asks it between files.
template <class Listener> class StoppedBySignal : public Listener
{
public:
    using Listener::Listener;
    bool stopAsked() override { return stopSignal() != 0; }
};

} // namespace cli
