#pragma once
// Classes made by name (the catalogue names filters and tool screens by class).
//
// One registry per Base, a function-local static. Classes are registered by an
// explicit function that registers them all, called at start-up (and by tests):
// static initialisers in a static library are dropped by the linker. Thread safe;
// an unknown name makes nothing.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

template <class Base>
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Base>()>;

    static ClassRegistry& shared() {
        static ClassRegistry* registry = new ClassRegistry();  // lives for the process
        return *registry;
    }

    // Registering a name again replaces its factory.
    static void registerClass(const std::string& name, Factory factory) {
        auto& registry = shared();
        std::lock_guard lock(registry.mutex_);
        registry.factories_[name] = std::move(factory);
    }

    // Empty when the name is unknown.
    static std::shared_ptr<Base> create(const std::string& name) {
        Factory factory;
        {
            auto& registry = shared();
            std::lock_guard lock(registry.mutex_);
            auto it = registry.factories_.find(name);
            if (it == registry.factories_.end()) return nullptr;
            factory = it->second;
        }
        return factory ? factory() : nullptr;
    }

    static bool has(const std::string& name) {
        auto& registry = shared();
        std::lock_guard lock(registry.mutex_);
        return registry.factories_.count(name) != 0;
    }

    static std::vector<std::string> classNames() {
        auto& registry = shared();
        std::lock_guard lock(registry.mutex_);
        std::vector<std::string> names;
        for (const auto& entry : registry.factories_) names.push_back(entry.first);
        return names;
    }

    // A factory for `Derived`, made with its default constructor.
    template <class Derived>
    static void registerClass(const std::string& name) {
        registerClass(name, [] { return std::static_pointer_cast<Base>(std::make_shared<Derived>()); });
    }

private:
    ClassRegistry() = default;
    std::mutex mutex_;
    std::map<std::string, Factory> factories_;
};
