#pragma once

#include <QString>

// The private per-user state directory, $XDG_STATE_HOME/tovik (by default
// ~/.local/state/tovik), or the directory `below` inside it, made with mode
// 0700 when missing (unless `make` is false: empty then, with `error` left
// empty). Empty, with the reason in `error` when given, when it cannot be
// made or is not private: another user owns it or can write it.
QString PrivateStateDirectory(const QString &below = {}, QString *error = nullptr,
                              bool make = true);
