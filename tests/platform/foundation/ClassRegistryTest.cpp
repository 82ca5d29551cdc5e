/*
 * Registers two Screen subclasses by name, one by type and one through a factory function, then
 * creates them by those names. The registry is reached through static calls, so registrations are
 * shared by all users of ClassRegistry<Screen>.
 */
#include "platform/foundation/ClassRegistry.h"

#include <gtest/gtest.h>

namespace {

struct Screen {
    virtual ~Screen() = default;
    virtual std::string title() const = 0;
};
struct TrimScreen : Screen {
    std::string title() const override { return "Trim"; }
};
struct CropScreen : Screen {
    std::string title() const override { return "Crop"; }
};

TEST(ClassRegistry, MakesRegisteredClassesByName) {
    ClassRegistry<Screen>::registerClass<TrimScreen>("QNTrimVC");
    ClassRegistry<Screen>::registerClass("QNCropVC", [] { return std::make_shared<CropScreen>(); });
    EXPECT_TRUE(ClassRegistry<Screen>::has("QNTrimVC"));
    EXPECT_EQ(ClassRegistry<Screen>::create("QNTrimVC")->title(), "Trim");
    EXPECT_NE(std::dynamic_pointer_cast<CropScreen>(ClassRegistry<Screen>::shared().create("QNCropVC")), nullptr);
    EXPECT_FALSE(ClassRegistry<Screen>::has("QNMissingVC"));
    // An unknown name gives a null pointer, so callers must test the result.
    EXPECT_EQ(ClassRegistry<Screen>::create("QNMissingVC"), nullptr);
    // Names come back sorted, not in registration order.
    EXPECT_EQ(ClassRegistry<Screen>::classNames(), (std::vector<std::string>{"QNCropVC", "QNTrimVC"}));
}

}  // namespace
