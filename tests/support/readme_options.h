// The README's account of a program beside the program's own --help: the
// options each lists and the exit-status paragraph each states, so a test can
// fail when the two drift apart.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace readme {

// Standard output of program run with args (no shell); status through *status.
inline std::string output_of(const std::string& program, const std::vector<std::string>& args,
                             int* status = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(fds[0]);
    int wstatus = 0;
    if (child > 0 && waitpid(child, &wstatus, 0) == child && status)
        *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return text;
}

// Every "-x" or "--word" in text.
inline std::set<std::string> option_names(const std::string& text) {
    static const std::regex name("(^|[^A-Za-z0-9-])(--?[a-z][a-z-]*)");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it)
        names.insert((*it)[2]);
    return names;
}

// The options a --help text lists: the first column of each line that starts
// with two spaces and a dash, up to the gap before its description.
inline std::set<std::string> help_options(const std::string& help) {
    std::set<std::string> names;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0) continue;
        const std::size_t gap = line.find("  ", 2);
        const std::set<std::string> found =
            option_names(line.substr(2, gap == std::string::npos ? gap : gap - 2));
        names.insert(found.begin(), found.end());
    }
    return names;
}

// Runs of white space as one space, none at the ends.
inline std::string squeezed(const std::string& text) {
    std::string out;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        if (!out.empty()) out.push_back(' ');
        out.append(w);
    }
    return out;
}

// The paragraph of text that starts with "Exit status:", squeezed; empty when none.
inline std::string exit_status_paragraph(const std::string& text) {
    const std::size_t from = text.find("Exit status:");
    if (from == std::string::npos) return {};
    const std::size_t to = text.find("\n\n", from);
    return squeezed(text.substr(from, to == std::string::npos ? to : to - from));
}

// The README section under the heading "## title", up to the next "## ".
inline std::string section(const std::string& path, const std::string& title) {
    std::ifstream in(path);
    std::string text(1, '\n');
    for (std::string line; std::getline(in, line);) text.append(line).push_back('\n');
    std::string heading("\n## ");
    heading.append(title).push_back('\n');
    const std::size_t from = text.find(heading);
    if (from == std::string::npos) return {};
    const std::size_t body = from + heading.size();
    const std::size_t to = text.find("\n## ", body - 1);
    return text.substr(body, to == std::string::npos ? to : to - body);
}

// The options named in the first column of the section's option table (the
// table whose header starts "| Option").
inline std::set<std::string> table_options(const std::string& section_text) {
    std::set<std::string> names;
    std::istringstream lines(section_text);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (!inside) {
            inside = line.rfind("| Option", 0) == 0;
            continue;
        }
        if (line.rfind("|", 0) != 0) break;
        const std::size_t end = line.find('|', 1);
        const std::set<std::string> found =
            option_names(line.substr(1, end == std::string::npos ? end : end - 1));
        names.insert(found.begin(), found.end());
    }
    return names;
}

}  // namespace readme
