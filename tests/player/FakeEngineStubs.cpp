// Stand-in for the engine or its WMA add-on in the loader tests: exports one
// empty function under each name of the list, so the loader can be tried
// without depending on the real engine. The names come from the header's own
// lists, so the stand-in cannot drift from what the loader looks up.
//
// The stubs are weak: FakeEngineMarks.cpp overrides the few the tests call.
// Each stub takes the exported name through an assembler label, because its
// C++ name must differ from the header's declaration of the real signature.

#include "CadenzoEngine.h"

#define CADENZO_FAKE_STUB(name)                                                                    \
    extern "C" __attribute__((weak, visibility("default"))) void FakeStub_##name() __asm__(#name); \
    void FakeStub_##name() {}

#ifdef CADENZO_FAKE_WMA
CADENZO_WMA_FUNCTIONS(CADENZO_FAKE_STUB)
#else
CADENZO_ENGINE_FUNCTIONS(CADENZO_FAKE_STUB)
#endif
