// How long a test of the browser suite waits for what it waits for: an
// answer, a state of the page, a line a program prints, a program's end.
// Every wait is for the event itself, and this bound only keeps a hang from
// lasting forever: a busy machine may take many seconds for what takes
// milliseconds when it is quiet, so no wait gives less. It is the C++ tests'
// patience (tests/support/tavrins/testing/eventually.hpp), and well over the
// longest orderly stop of the program (the serve door's 10 s stop grace).
export const PATIENCE_MS = 60_000;
