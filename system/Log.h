#pragma once

#include <QLoggingCategory>

// The log of what the program goes on past on purpose (a clean-up that
// fails, a connection it drops), or tells the user of only once (every
// recovery-file write that fails after the first). Off by default, like
// Qt's own; QT_LOGGING_RULES="tovik.warning=true" shows it on standard
// error.
Q_DECLARE_LOGGING_CATEGORY(TovikLog)
