/*
 * Defines the category with critical as its lowest enabled level by default.
 */
#include "system/Log.h"

Q_LOGGING_CATEGORY(TovikLog, "tovik", QtCriticalMsg)
