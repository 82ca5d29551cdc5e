#pragma once
// Named notifications delivered to blocks.
//
// An observer's block runs on its queue (dispatch_async), or on the posting
// thread when it gave no queue. Observers are called in the order they were
// added. All methods are thread safe and may be called from inside a block.
// A removed observer is not called again, not even for a post under way or a
// delivery already queued; only a call that another thread had already begun
// may still finish.
#include "platform/foundation/Dispatch.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>

class NSNotification {
public:
    NSNotification(std::string name, std::shared_ptr<void> object, std::shared_ptr<const nlohmann::json> userInfo);

    const std::string& name() const { return name_; }
    const std::shared_ptr<void>& object() const { return object_; }
    // Null json when the poster gave none.
    const nlohmann::json& userInfo() const;

private:
    std::string name_;
    std::shared_ptr<void> object_;
    std::shared_ptr<const nlohmann::json> userInfo_;
};

struct NSNotificationObserver;
// Keep the token to remove the observer; dropping it does not remove anything.
using NSNotificationToken = std::shared_ptr<NSNotificationObserver>;

class NSNotificationCenter {
public:
    using Block = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    NSNotificationCenter();
    ~NSNotificationCenter();
    NSNotificationCenter(const NSNotificationCenter&) = delete;
    NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

    // An empty name observes every notification; an empty queue runs the block on the poster's thread.
    NSNotificationToken addObserverForName(const std::string& name, dispatch_queue_t queue, Block block);
    void removeObserver(const NSNotificationToken& token);

    void postNotificationName(const std::string& name, std::shared_ptr<void> object = nullptr);
    void postNotificationName(const std::string& name, std::shared_ptr<void> object, const nlohmann::json& userInfo);
    void postNotification(const NSNotification& notification);

private:
    struct State;
    std::unique_ptr<State> state_;
};
