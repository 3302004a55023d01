// The registration-mark holes on the EPS sheets the plotter writes: closed
// cut-colour outlines of four corners that are squares no larger than a
// given side. Plain standard types only.
#pragma once

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace epsmarks {

// The squares of side at most `side` (points) drawn in the cut colour (blue)
// in the EPS text: holes of no size count too.
inline int small_square_holes(const std::string& eps, double side) {
    int found = 0;
    bool cut = false;
    std::vector<std::array<double, 2>> path;
    std::istringstream lines(eps);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        if (w.empty()) continue;
        if (w.back() == "setrgbcolor" && w.size() == 4) {
            cut = std::stod(w[0]) == 0 && std::stod(w[1]) == 0 && std::stod(w[2]) == 1;
        } else if (w.back() == "newpath") {
            path.clear();
        } else if ((w.back() == "moveto" || w.back() == "lineto") && w.size() == 3) {
            path.push_back({std::stod(w[0]), std::stod(w[1])});
        } else if (w.back() == "stroke" && cut && path.size() == 5) {
            double lo[2] = {path[0][0], path[0][1]}, hi[2] = {lo[0], lo[1]};
            for (const auto& p : path)
                for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
            found += hi[0] - lo[0] <= side && hi[1] - lo[1] <= side;
        }
    }
    return found;
}

}  // namespace epsmarks
