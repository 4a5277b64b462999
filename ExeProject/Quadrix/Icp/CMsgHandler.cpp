/*
 * Ignores both arguments and answers 1 to each call.
 */
#include "Icp/CMsgHandler.h"

int32_t CMsgHandler::OnMessage(const char* text) {
    (void)text;
    return 1;
}

int32_t CMsgHandler::OnProgress(double fraction) {
    (void)fraction;
    return 1;
}
