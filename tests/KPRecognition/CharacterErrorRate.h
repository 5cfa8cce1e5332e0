#pragma once

// How far a recognised text is from the true one: shared by the fixture tests and the comparison with the
// command-line tool in bench/.

#include <QString>

#include <algorithm>
#include <vector>

namespace kp::test {

// Edits (insertions, deletions, substitutions of UTF-16 units) that turn one text into the other.
inline int editDistance(const QString& a, const QString& b) {
    std::vector<int> previous(static_cast<std::size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const int substitution = previous[uj - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[uj] = std::min({previous[uj] + 1, current[uj - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

// Edits per character of the expected text. Runs of white space count as one space: a line break and a
// space are equally good between two words.
inline double characterErrorRate(const QString& actual, const QString& expected) {
    const QString a = actual.simplified();
    const QString e = expected.simplified();
    return e.isEmpty() ? (a.isEmpty() ? 0.0 : 1.0) : double(editDistance(a, e)) / double(e.size());
}

} // namespace kp::test
