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
// A wait that holds something on the stack that an end of the program would
// free (a player waiting for its plug-in, a box waiting for an answer) marks
// itself with a WaitScope for its whole length, not only while it serves
// messages: a quit met inside it is carried out only after the outermost
// scope has ended, from the event loop, once the code that waited has
// returned to it.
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

// True while a wait is on the stack: inside processPendingMessages() or a
// WaitScope.
bool insideWait();

// Marks a whole wait. Scopes nest; when the outermost one ends with a quit
// remembered, the quit is handed to the event loop (when it runs) to be
// carried out once control is back there.
class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

// Runs the application's event loop and returns its exit code. When a quit
// was remembered before the loop could start, returns 0 without running it.
int runMessageLoop();

} // namespace cadenzo::platform
