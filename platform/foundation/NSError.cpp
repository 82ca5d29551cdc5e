/*
 * Builds errors whose texts sit in the user info map under fixed keys, and reads those texts back
 * with a fallback for each.
 */
#include "platform/foundation/NSError.h"

std::shared_ptr<NSError> NSError::make(std::string domain, long code, std::string description,
                                       std::string failureReason) {
    std::map<std::string, std::string> info;
    // Empty texts get no entry, so that localizedDescription() falls back to its general sentence
    // instead of returning an empty text.
    if (!description.empty()) info[NSLocalizedDescriptionKey] = std::move(description);
    if (!failureReason.empty()) info[NSLocalizedFailureReasonErrorKey] = std::move(failureReason);
    return std::make_shared<NSError>(std::move(domain), code, std::move(info));
}

std::string NSError::localizedDescription() const {
    auto it = userInfo_.find(NSLocalizedDescriptionKey);
    if (it != userInfo_.end()) return it->second;
    return "The operation couldn't be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string NSError::localizedFailureReason() const {
    auto it = userInfo_.find(NSLocalizedFailureReasonErrorKey);
    return it != userInfo_.end() ? it->second : std::string();
}
