// The player program's main block: the engine's and the Flash host's
// start-up, the unit initialisation that takes the Flash engine image from
// the program's resources, the application with its main form (whose
// creation is the player's whole start-up), the message loop, and the
// shut-down in reverse. Before the form, what runs of this user that were
// killed left is swept and the run takes a temporary folder of its own,
// removed whole at the end (platform/win/temp_runs.h); SIGTERM, SIGHUP and
// SIGINT close the form's window as its closing does, and once everything
// is shut down the process ends by the signal. The program vantor-player
// is this and nothing else; other programs (the demo player) install what
// they carry first.
#pragma once

// Runs the player with the program's arguments; the process's exit status.
int PlayerMain(int argc, const char* const* argv);
