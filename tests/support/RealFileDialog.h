#pragma once

#include "support/ScriptedUi.h"

// An answer to a file dialog that shows the real one (Qt's own dialog) in
// `directory` and types `typed` into its name line as the user does (a
// line feed comes pasted), then presses Enter. The dialog is cancelled if
// it is still open then; `stayedOpen` tells so.
ScriptedUi::FileAnswer TypeIntoRealDialog(const QString &directory, const QString &typed,
                                          bool *stayedOpen = nullptr);
