#pragma once
// Waiting on the UI thread while still serving the program: long loops (a
// playlist being loaded, a folder scanned, a plug-in awaited) let pending
// messages run between their steps.
//
// A quit met inside such a wait does not tear the program down in the middle
// of the loop. It is remembered, the wait goes on to its end, and the quit is
// carried out when the outermost wait returns: at once when the application's
// event loop is running, or as soon as runMessageLoop() is called when the
// wait happened before it (start-up). A quit is met when the application
// receives its quit event (QCoreApplication::quit(), the last window closing)
// or when requestQuit() is called.
//
// Everything here belongs to the UI thread.

namespace cadenzo::platform {

// Runs every pending event and posted message once, then returns. Returns
// true when a quit has been requested and not yet carried out, so that a long
// loop can stop early if it wishes to.
bool processPendingMessages();

// True while a quit is remembered and not carried out yet.
bool quitRequested();

// Asks the program to end: remembered when called inside a wait or before the
// application's event loop runs, carried out at once otherwise.
void requestQuit();

// Runs the application's event loop and returns its exit code. When a quit
// was remembered before the loop could start, returns 0 without running it.
int runMessageLoop();

} // namespace cadenzo::platform
