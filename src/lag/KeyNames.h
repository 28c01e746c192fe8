#pragma once
// Member names of a record's JSON object, looked up by a reader for every member it meets.

#include <cstddef>
#include <optional>
#include <string_view>

template <typename Key>
struct KeyName {
    Key key;
    std::string_view name;
};

template <typename Key, size_t count>
std::optional<Key> findKey(const KeyName<Key> (&names)[count], std::string_view name) {
    for (const KeyName<Key>& entry : names)
        // Length and first letter first: most names differ there, without a call to compare.
        if (entry.name.size() == name.size() && !name.empty() && entry.name[0] == name[0] && entry.name == name)
            return entry.key;
    return std::nullopt;
}
