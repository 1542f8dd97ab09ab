// The input method, made ready at start-up for a box shown under the
// loader lock.
#pragma once

namespace crashreport {

// Makes the process's first use of the input method (it loads the input
// method's module and registers its window classes, once for the process).
// That first use takes the loader lock inside a once-only initialisation:
// made later by the main thread (at its first focus change) while a thread
// that failed holding the loader lock shows its box, the main thread waits
// for the lock and the box, at its own first focus change, for the
// initialisation, each for good. Call it on the main thread at start-up;
// it does nothing while the caller holds the loader lock itself.
void PrepareInputMethod();

}  // namespace crashreport
