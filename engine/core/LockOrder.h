// Every lock of the engine, in the one order they may be taken: a thread
// holding a lock takes only locks further down this list. Each class's own
// header says which of its members a lock guards; this is the whole order.
//
//  1. Engine::lifeMutex_       BASS_Init and BASS_Free against each other.
//  2. OutputController's lock  whether the output is wanted and open, and
//                              the idle close (it asks the handle table
//                              which channels play).
//  3. HandleTable's lock       the channel and sub-handle maps; held only
//                              for lookups, inserts and removals, never
//                              while waiting for a thread or calling out.
//  4. Channel::workMutex_      a channel's decoder, DSP and effect lists,
//                              resampler and source position; taken after
//                              the table lock has been released.
//  5. The device lock          OutputDevice::lock (the server output's
//                              loop lock): keeps the device thread out of
//                              the mixer; the mixer and the channels' mix
//                              and rewind run under it and take no lock.
//  6. Leaves                   nothing else is taken or called inside them:
//                              the housekeeper's thread lock, the device
//                              names' lock, the server output's clock lock,
//                              and a channel's link, data (the wait for
//                              decoded sound), position-marker, attribute
//                              and sync-list locks.
//
// No lock is held while user code runs (SYNCPROC, DSPPROC, STREAMPROC), so
// a callback may call any API function its contract allows.
#pragma once
