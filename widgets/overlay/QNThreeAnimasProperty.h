#pragma once
// One overlay's choice of animations in three stages (entrance, whole span,
// exit): types, durations, times and the opacity that fades reach. A plain
// record; a new one holds 0, NO and an empty key. copy() and mutableCopy()
// copy every property the class declares, by name, through its key-value table.
#include <memory>
#include <string>
#include <variant>
#include <vector>

enum QNAnimaType : long {
    QNAnimaTypeNone = 0,
    QNAnimaTypeLeftRight = 1,
    QNAnimaTypeRightLeft = 2,
    QNAnimaTypeBottomTop = 3,
    QNAnimaTypeTopBottom = 4,
    QNAnimaTypeSmallBig = 5,
    QNAnimaTypeBigSmall = 6,
    QNAnimaTypeFade = 7,
    QNAnimaTypeFlicker = 8,
    QNAnimaTypeClockwiseRotate = 9,
    QNAnimaTypeCounterclockwiseRotate = 10,
    QNAnimaTypeOverallNone = 11,
    QNAnimaTypeOverallFlicker = 12,
    QNAnimaTypeOverallVerticalRotate = 13,
    QNAnimaTypeOverallHorizontalRotate = 14,
    QNAnimaTypeOverallSwing = 15,
    QNAnimaTypeOverallBottomPendulum = 16,
    QNAnimaTypeOverallTopPendulum = 17,
    QNAnimaTypeOverallClockwiseRotate = 18,
    QNAnimaTypeOverallCounterclockwiseRotate = 19,
    QNAnimaTypeOverallHeartbeat = 20,
    QNAnimaTypeOverallVerticalShake = 21,
    QNAnimaTypeOverallHorizontalShake = 22,
};

class QNThreeAnimasProperty {
public:
    using Value = std::variant<double, long, bool, std::string>;

    double beginTime() const { return beginTime_; }
    void setBeginTime(double v) { beginTime_ = v; }
    double endTime() const { return endTime_; }
    void setEndTime(double v) { endTime_ = v; }
    double maxOpacity() const { return maxOpacity_; }
    void setMaxOpacity(double v) { maxOpacity_ = v; }
    long inAnimaType() const { return inAnimaType_; }
    void setInAnimaType(long v) { inAnimaType_ = v; }
    long outAnimaType() const { return outAnimaType_; }
    void setOutAnimaType(long v) { outAnimaType_ = v; }
    long overallAnimaType() const { return overallAnimaType_; }
    void setOverallAnimaType(long v) { overallAnimaType_ = v; }
    double inDuration() const { return inDuration_; }
    void setInDuration(double v) { inDuration_ = v; }
    double outDuration() const { return outDuration_; }
    void setOutDuration(double v) { outDuration_ = v; }
    double overallDuration() const { return overallDuration_; }
    void setOverallDuration(double v) { overallDuration_ = v; }
    bool inWithOpacity() const { return inWithOpacity_; }
    void setInWithOpacity(bool v) { inWithOpacity_ = v; }
    bool outWithOpacity() const { return outWithOpacity_; }
    void setOutWithOpacity(bool v) { outWithOpacity_ = v; }
    bool noOutAnima() const { return noOutAnima_; }
    void setNoOutAnima(bool v) { noOutAnima_ = v; }
    const std::string& animaKey() const { return animaKey_; }
    void setAnimaKey(std::string v) { animaKey_ = std::move(v); }

    std::shared_ptr<QNThreeAnimasProperty> copy() const;
    std::shared_ptr<QNThreeAnimasProperty> mutableCopy() const { return copy(); }

    // Key-value coding over the declared properties; an unknown key reads as
    // 0 and is ignored when written.
    Value valueForKey(const std::string& key) const;
    void setValueForKey(const std::string& key, const Value& value);

    // The names of the properties the named class declares itself (empty for
    // a class it does not know).
    static std::vector<std::string> getPropertyNameList(const std::string& className);

private:
    double beginTime_ = 0;
    double endTime_ = 0;
    double maxOpacity_ = 0;
    long inAnimaType_ = 0;
    long outAnimaType_ = 0;
    long overallAnimaType_ = 0;
    double inDuration_ = 0;
    double outDuration_ = 0;
    double overallDuration_ = 0;
    bool inWithOpacity_ = false;
    bool outWithOpacity_ = false;
    bool noOutAnima_ = false;
    std::string animaKey_;
};
using QNThreeAnimasPropertyPtr = std::shared_ptr<QNThreeAnimasProperty>;

// The image name of a type in the settings panel: "img_anima_type_" and the name.
std::string QNAnimaTypeImageName(long type);
