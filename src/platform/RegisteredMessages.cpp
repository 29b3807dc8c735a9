/*
 * Hands out message numbers for names and looks them up both ways from one process-wide table
 * guarded by a mutex. Registering adds to a map from folded name to number and to a list in number
 * order, which must grow together. Entries are not removed, so a number stays valid while the
 * process runs.
 */
#include "platform/RegisteredMessages.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace cadenzo::platform {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale and bytes of other
// characters pass unchanged.
std::string foldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return folded;
}

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, unsigned> numbers; // folded name -> number
    std::vector<std::string> names;                    // index: number - first
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

unsigned registerWindowMessage(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    Registry& reg = registry();
    // Held across both search and insertion, so two threads registering the same new name get the
    // same number.
    std::lock_guard lock(reg.mutex);
    const std::string key = foldCase(name);
    if (auto it = reg.numbers.find(key); it != reg.numbers.end()) {
        return it->second;
    }
    // The next number follows from the count: with three names stored it is
    // kFirstRegisteredMessage + 3. The limit is checked before anything is stored, so a refused
    // name leaves no trace.
    const unsigned number = kFirstRegisteredMessage + static_cast<unsigned>(reg.names.size());
    if (number > kLastRegisteredMessage) {
        return 0;
    }
    reg.numbers.emplace(key, number);
    // Keeps the spelling of the first registration, which registeredMessageName() returns.
    reg.names.emplace_back(name);
    return number;
}

unsigned findRegisteredMessage(std::string_view name) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.numbers.find(foldCase(name));
    return it == reg.numbers.end() ? 0 : it->second;
}

std::optional<std::string> registeredMessageName(unsigned message) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // The lower bound is tested first because the unsigned subtraction would wrap for smaller
    // numbers.
    if (message < kFirstRegisteredMessage ||
        message - kFirstRegisteredMessage >= reg.names.size()) {
        return std::nullopt;
    }
    return reg.names[message - kFirstRegisteredMessage];
}

} // namespace cadenzo::platform
