#pragma once
// Cutting one fuzz input into the several texts a target feeds.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzzing {

// The input cut at each NUL byte into at least `count` parts (missing parts are empty, a surplus
// stays joined in the last one), so seeds are plain texts separated by NULs.
inline std::vector<QByteArray> parts(const uint8_t* data, size_t size, size_t count) {
    std::vector<QByteArray> out;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i < size && out.size() + 1 < count; ++i) {
        if (text[i] == '\0') {
            out.emplace_back(text + start, static_cast<qsizetype>(i - start));
            start = i + 1;
        }
    }
    out.emplace_back(text + start, static_cast<qsizetype>(size - start));
    while (out.size() < count) out.emplace_back();
    return out;
}

inline std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<size_t>(bytes.size())}; }

}  // namespace fuzzing
