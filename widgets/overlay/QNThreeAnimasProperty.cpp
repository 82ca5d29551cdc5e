/*
 * Gives access to the record's fields by name, and copy() is built on that access: it walks the
 * name list, reads each value with valueForKey and writes it with setValueForKey. A new field
 * therefore has to be added to the list, the getter and the setter together, or copies silently
 * miss it. A separate lookup turns an animation type number into an image name.
 */
#include "widgets/overlay/QNThreeAnimasProperty.h"

namespace {
template <typename T>
T as(const QNThreeAnimasProperty::Value& v) {
    if (auto d = std::get_if<double>(&v)) return static_cast<T>(*d);
    if (auto l = std::get_if<long>(&v)) return static_cast<T>(*l);
    if (auto b = std::get_if<bool>(&v)) return static_cast<T>(*b);
    return T{};
}
}  // namespace

std::vector<std::string> QNThreeAnimasProperty::getPropertyNameList(const std::string& className) {
    if (className != "QNThreeAnimasProperty") return {};
    return {"beginTime",      "endTime",     "maxOpacity",      "inAnimaType",    "outAnimaType",
            "overallAnimaType", "inDuration", "outDuration",     "overallDuration", "inWithOpacity",
            "outWithOpacity", "noOutAnima",  "animaKey"};
}

QNThreeAnimasProperty::Value QNThreeAnimasProperty::valueForKey(const std::string& key) const {
    if (key == "beginTime") return beginTime_;
    if (key == "endTime") return endTime_;
    if (key == "maxOpacity") return maxOpacity_;
    if (key == "inAnimaType") return inAnimaType_;
    if (key == "outAnimaType") return outAnimaType_;
    if (key == "overallAnimaType") return overallAnimaType_;
    if (key == "inDuration") return inDuration_;
    if (key == "outDuration") return outDuration_;
    if (key == "overallDuration") return overallDuration_;
    if (key == "inWithOpacity") return inWithOpacity_;
    if (key == "outWithOpacity") return outWithOpacity_;
    if (key == "noOutAnima") return noOutAnima_;
    if (key == "animaKey") return animaKey_;
    // An unknown key reads as a double zero, which a caller cannot tell from a field that holds 0.
    return 0.0;
}

// An unknown key changes nothing. Numeric fields accept another numeric kind through the
// conversion above, but animaKey takes only a string and becomes empty on anything else.
void QNThreeAnimasProperty::setValueForKey(const std::string& key, const Value& value) {
    if (key == "beginTime") beginTime_ = as<double>(value);
    else if (key == "endTime") endTime_ = as<double>(value);
    else if (key == "maxOpacity") maxOpacity_ = as<double>(value);
    else if (key == "inAnimaType") inAnimaType_ = as<long>(value);
    else if (key == "outAnimaType") outAnimaType_ = as<long>(value);
    else if (key == "overallAnimaType") overallAnimaType_ = as<long>(value);
    else if (key == "inDuration") inDuration_ = as<double>(value);
    else if (key == "outDuration") outDuration_ = as<double>(value);
    else if (key == "overallDuration") overallDuration_ = as<double>(value);
    else if (key == "inWithOpacity") inWithOpacity_ = as<bool>(value);
    else if (key == "outWithOpacity") outWithOpacity_ = as<bool>(value);
    else if (key == "noOutAnima") noOutAnima_ = as<bool>(value);
    else if (key == "animaKey") animaKey_ = std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "";
}

std::shared_ptr<QNThreeAnimasProperty> QNThreeAnimasProperty::copy() const {
    // The new record starts with its defaults and each listed field is overwritten. That includes
    // animaKey, so the copy carries the same key as its source.
    auto record = std::make_shared<QNThreeAnimasProperty>();
    for (const std::string& name : getPropertyNameList("QNThreeAnimasProperty"))
        record->setValueForKey(name, valueForKey(name));
    return record;
}

std::string QNAnimaTypeImageName(long type) {
    // The type number is the index, so the order matters. Several types share a picture: 8 and 12
    // both give Flicker, 9 and 18 both ClockwiseRotate.
    static const char* names[] = {"None",          "LeftRight",        "RightLeft",
                                  "BottomTop",     "TopBottom",        "SmallBig",
                                  "BigSmall",      "Fade",             "Flicker",
                                  "ClockwiseRotate", "CounterclockwiseRotate", "None",
                                  "Flicker",       "VerticalRotate",   "HorizontalRotate",
                                  "Swing",         "BottomPendulum",   "TopPendulum",
                                  "ClockwiseRotate", "CounterclockwiseRotate", "Heartbeat",
                                  "VerticalShake", "HorizontalShake"};
    // The last index of the 23 names is 22, so this bound must move with the table. Type 7 gives
    // "img_anima_type_Fade"; a number outside the range gives an empty string.
    if (type < 0 || type > 22) return {};
    return std::string("img_anima_type_") + names[type];
}
