/*
 * Builds a new record on each call, with the none types set so that the durations have nothing to
 * time yet.
 */
#include "widgets/overlay/QNItemAnimation.h"

#include <cstdio>
#include <functional>

QNThreeAnimasPropertyPtr QNDefaultItemAnimation(const void* owner, double startSeconds, double endSeconds) {
    auto record = std::make_shared<QNThreeAnimasProperty>();
    // The prefix takes 15 characters and a 64-bit long at most 20, so with the terminator 36 bytes
    // suffice.
    char key[64];
    std::snprintf(key, sizeof key, "threeAnimasKey-%ld", static_cast<long>(std::hash<const void*>{}(owner)));
    record->setAnimaKey(key);
    record->setBeginTime(startSeconds);
    record->setEndTime(endSeconds);
    record->setInAnimaType(QNAnimaTypeNone);
    record->setInDuration(0.001);
    record->setOutAnimaType(QNAnimaTypeNone);
    record->setOutDuration(0.001);
    record->setOverallAnimaType(QNAnimaTypeOverallNone);
    record->setOverallDuration(0.5);
    record->setMaxOpacity(1);
    record->setInWithOpacity(true);
    record->setOutWithOpacity(true);
    return record;
}
