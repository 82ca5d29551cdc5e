/*
 * Keeps a list of observers and delivers each posted notification to those whose name matches. A
 * post copies the matching tokens under the mutex, then calls or queues their blocks without it.
 * Removal therefore needs two parts: erasing the token stops later posts, and the token's
 * `removed` flag stops deliveries already copied or queued.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

struct NSNotificationObserver {
    std::string name;
    dispatch_queue_t queue;
    NSNotificationCenter::Block block;
    // Atomic because deliveries read it without holding the center's mutex.
    std::atomic<bool> removed{false};
};

struct NSNotificationCenter::State {
    std::mutex mutex;
    std::vector<NSNotificationToken> observers;
};

NSNotification::NSNotification(std::string name, std::shared_ptr<void> object,
                               std::shared_ptr<const nlohmann::json> userInfo)
    : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}

const nlohmann::json& NSNotification::userInfo() const {
    // A shared null value, so the returned reference stays valid when there is no user info.
    static const nlohmann::json none;
    return userInfo_ ? *userInfo_ : none;
}

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    static NSNotificationCenter* center = new NSNotificationCenter();  // lives for the process
    return *center;
}

NSNotificationCenter::NSNotificationCenter() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, as unique_ptr needs for deleting it.
NSNotificationCenter::~NSNotificationCenter() = default;

NSNotificationToken NSNotificationCenter::addObserverForName(const std::string& name, dispatch_queue_t queue,
                                                             Block block) {
    auto observer = std::make_shared<NSNotificationObserver>();
    observer->name = name;
    observer->queue = std::move(queue);
    observer->block = std::move(block);
    std::lock_guard lock(state_->mutex);
    state_->observers.push_back(observer);
    return observer;
}

void NSNotificationCenter::removeObserver(const NSNotificationToken& token) {
    if (!token) return;
    // Set before taking the lock, so that a post already past its copying step sees the removal.
    token->removed = true;
    std::lock_guard lock(state_->mutex);
    std::erase(state_->observers, token);
}

void NSNotificationCenter::postNotificationName(const std::string& name, std::shared_ptr<void> object) {
    postNotification(NSNotification(name, std::move(object), nullptr));
}

void NSNotificationCenter::postNotificationName(const std::string& name, std::shared_ptr<void> object,
                                                const nlohmann::json& userInfo) {
    // The JSON is copied once into shared, constant storage; queued deliveries then share it and
    // the poster may change its own.
    postNotification(NSNotification(name, std::move(object), std::make_shared<const nlohmann::json>(userInfo)));
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
    // Holding the tokens keeps a block alive even if it removes its own observer while running. An
    // observer added during the post is not in this copy and misses this notification.
    std::vector<NSNotificationToken> receivers;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& observer : state_->observers) {
            if (observer->name.empty() || observer->name == notification.name()) receivers.push_back(observer);
        }
    }
    // Blocks run outside the lock so that they may add or remove observers.
    for (const auto& observer : receivers) {
        if (observer->removed) continue;
        if (!observer->queue) {
            observer->block(notification);
            continue;
        }
        dispatch_async(observer->queue, [observer, notification] {
            // Checked again because the removal may come between queueing and running.
            if (!observer->removed) observer->block(notification);
        });
    }
}
