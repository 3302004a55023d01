// The area each part on a cutting plan holds, read from the EPS sheets the
// programs write: a part is an innermost group of the sheet (gsave ...
// grestore; the sheet's own group holds its edge), its cut lines the blue
// closed paths in it; its area is its largest loop less every other loop cut
// inside it (holes and registration marks).
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sheetareas {

// One closed cut line of a part: the square inches it encloses and its
// corners.
struct Loop {
    double area;
    int corners;
};

// The cut lines of each part on the sheet, in the order drawn.
inline std::vector<std::vector<Loop>> part_loops(const std::filesystem::path& eps) {
    std::ifstream in(eps);
    std::vector<std::vector<Loop>> parts;
    // Loops of each open group, and whether it holds groups of its own.
    std::vector<std::vector<Loop>> groups;
    std::vector<bool> outer;
    std::vector<std::pair<double, double>> path;
    bool blue = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.empty()) continue;
        const std::string& op = w.back();
        if (op == "gsave") {
            if (!outer.empty()) outer.back() = true;
            groups.emplace_back();
            outer.push_back(false);
        } else if (op == "grestore" && !groups.empty()) {
            std::vector<Loop> loops = groups.back();
            const bool holds_parts = outer.back();
            groups.pop_back();
            outer.pop_back();
            if (!loops.empty() && !holds_parts) parts.push_back(loops);
        } else if (op == "setrgbcolor" && w.size() == 4) {
            blue = std::stod(w[0]) == 0 && std::stod(w[1]) == 0 && std::stod(w[2]) == 1;
        } else if (op == "newpath") {
            path.clear();
        } else if ((op == "moveto" || op == "lineto") && w.size() == 3) {
            path.emplace_back(std::stod(w[0]), std::stod(w[1]));
        } else if (op == "stroke") {
            const bool closed = path.size() > 3 && path.front() == path.back();
            if (blue && closed && !groups.empty()) {
                double twice = 0;
                for (std::size_t i = 0; i + 1 < path.size(); ++i)
                    twice += path[i].first * path[i + 1].second - path[i + 1].first * path[i].second;
                groups.back().push_back({std::fabs(twice) / 2 / (72.0 * 72.0), int(path.size()) - 1});
            }
            path.clear();
        }
    }
    return parts;
}

// Square inches of each part on the sheet, in the order drawn.
inline std::vector<double> part_areas(const std::filesystem::path& eps) {
    std::vector<double> areas;
    for (std::vector<Loop> loops : part_loops(eps)) {
        std::sort(loops.begin(), loops.end(), [](const Loop& a, const Loop& b) { return a.area > b.area; });
        double area = loops[0].area;
        for (std::size_t i = 1; i < loops.size(); ++i) area -= loops[i].area;
        areas.push_back(area);
    }
    return areas;
}

// Every part of the sheets sheet-0.eps, sheet-1.eps ... in dir, read by
// one of the readers above.
template <typename Read>
inline auto parts_in(const std::filesystem::path& dir, Read read) {
    decltype(read(dir)) parts;
    for (int n = 0;; ++n) {
        const std::filesystem::path sheet = dir / ("sheet-" + std::to_string(n) + ".eps");
        if (!std::filesystem::exists(sheet)) return parts;
        const auto more = read(sheet);
        parts.insert(parts.end(), more.begin(), more.end());
    }
}

inline std::vector<double> part_areas_in(const std::filesystem::path& dir) {
    return parts_in(dir, [](const std::filesystem::path& sheet) { return part_areas(sheet); });
}

inline std::vector<std::vector<Loop>> part_loops_in(const std::filesystem::path& dir) {
    return parts_in(dir, [](const std::filesystem::path& sheet) { return part_loops(sheet); });
}

}  // namespace sheetareas
