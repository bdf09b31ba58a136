// Whether the operating system runs SSE: execute one xorps under a guard that survives the
// invalid-opcode fault an operating system without SSE support makes the processor raise.
#include "cpu/processor_level.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <setjmp.h>
#include <signal.h>
#endif

namespace venthra {
namespace {

// xorps xmm0, xmm0, spelt out so that its length (three bytes) is known to the guard.
__attribute__((target("sse"), noinline)) void ClearXmm0() {
    __asm__ volatile(".byte 0x0f, 0x57, 0xc0" ::: "xmm0");
}

#if defined(_WIN32)

volatile LONG gProbing = 0;
volatile LONG gFaulted = 0;

LONG CALLBACK SkipProbeInstruction(EXCEPTION_POINTERS* exception) {
    const auto* code =
        static_cast<const unsigned char*>(exception->ExceptionRecord->ExceptionAddress);
    if (!gProbing || exception->ExceptionRecord->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION ||
        code[0] != 0x0f || code[1] != 0x57 || code[2] != 0xc0) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    gFaulted = 1;
#if defined(_WIN64)
    exception->ContextRecord->Rip += 3;
#else
    exception->ContextRecord->Eip += 3;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

#else

sigjmp_buf gProbeReturn;

void ReturnFromProbe(int) {
    siglongjmp(gProbeReturn, 1);
}

#endif

}  // namespace

bool RunSseInstructionGuarded() {
#if defined(_WIN32)
    PVOID handler = AddVectoredExceptionHandler(1, SkipProbeInstruction);
    if (handler == nullptr) return false;
    gFaulted = 0;
    gProbing = 1;
    ClearXmm0();
    gProbing = 0;
    RemoveVectoredExceptionHandler(handler);
    return gFaulted == 0;
#else
    struct sigaction guard {};
    struct sigaction previous {};
    guard.sa_handler = ReturnFromProbe;
    sigemptyset(&guard.sa_mask);
    if (sigaction(SIGILL, &guard, &previous) != 0) return false;
    volatile bool ran = false;
    if (sigsetjmp(gProbeReturn, 1) == 0) {
        ClearXmm0();
        ran = true;
    }
    sigaction(SIGILL, &previous, nullptr);
    return ran;
#endif
}

}  // namespace venthra
