// online-test-server: the online services on 127.0.0.1 for tests and trials.
// Prints "port N" first, records every request and answer to --log, and
// runs until it is sent SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "Online/OnlineTestServer.h"

namespace {

const char* const kHelp =
    "Usage: online-test-server --service NAME [options]\n"
    "Answers the requests of an online service on 127.0.0.1, records each one and its answer, and runs "
    "until\n"
    "it is sent SIGINT or SIGTERM. The first line on standard output is \"port N\".\n"
    "\n"
    "Options:\n"
    "  --service NAME  the service to stand in for: marketplace, facebook, youtube, dropbox or flickr\n"
    "  --port N        listen on port N (default: a free port)\n"
    "  --log FILE      append one JSON line per request: method, path, query, headers, body, parts, status,\n"
    "                  location\n"
    "  --script FILE   a JSON array of scripted answers, tried before the service's own: method, path,\n"
    "                  op, status, body, contentType, headers, chunked, delay (ms), breakOff, times\n"
    "  --help          this text\n"
    "\n"
    "Exit status: 0 when stopped by a signal, 1 when the port, the log or the script cannot be used, 2 for\n"
    "a usage error.\n";

// The message goes to standard error, which leaves standard output to the port line. The result is
// the exit status for a usage error, so main can return the call itself.
int usage(const std::string& problem) {
    std::cerr << "online-test-server: " << problem << "\nTry online-test-server --help.\n";
    return 2;
}

// Adds the scripted answers of file to server; false with the reason in error.
bool loadScript(onlinetest::Server& server, const std::string& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read the script " + file + ": " + std::strerror(errno);
        return false;
    }
    // With exceptions turned off, text that is not JSON parses to a discarded value. That value is
    // not an array either, so a syntax error and a wrong top-level kind end in the same message.
    const nlohmann::json script = nlohmann::json::parse(in, nullptr, false);
    if (!script.is_array()) {
        error = "the script " + file + " is not a JSON array of answers";
        return false;
    }
    for (const nlohmann::json& entry : script) {
        // Both keys must be known to exist before entry["method"] and entry["path"] below: on a
        // const object, operator[] has no defined result for a missing key.
        if (!entry.is_object() || !entry.contains("method") || !entry.contains("path")) {
            error = "an answer in the script " + file + " lacks \"method\" or \"path\"";
            return false;
        }
        // value() falls back to its default for an absent key but throws when the key holds
        // another kind, such as a text for "status". The throw comes before server.script is
        // entered, so a bad entry adds nothing, while the entries before it are already added.
        try {
            onlinetest::Reply reply(entry.value("status", 200), entry.value("body", std::string()),
                                    entry.value("contentType", std::string("application/json")));
            if (entry.contains("headers"))
                for (const auto& [name, value] : entry["headers"].items())
                    reply.withHeader(name, value.get<std::string>());
            reply.chunked(entry.value("chunked", false)).delayed(entry.value("delay", 0));
            if (entry.value("breakOff", false)) reply.brokenOff();
            server.script(entry["method"].get<std::string>(), entry["path"].get<std::string>(), reply,
                          entry.value("times", -1), entry.value("op", std::string()));
        } catch (const nlohmann::json::exception& e) {
            error = "an answer in the script " + file + " has a value of the wrong kind: " + e.what();
            return false;
        }
    }
    return true;
}

}  // namespace

// Arguments are checked first, then the log, the port and the script, so "port N" is printed only
// when all of them are usable. A caller that waits for that line finds its scripted answers in
// place.
int main(int argc, char** argv) {
    std::string service, logPath, scriptPath;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value, so the loop does not read it as an option. The next argument is
        // taken whatever it looks like: in "--log --port" the log file is named "--port".
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help") {
            std::cout << kHelp;
            return 0;
        } else if (arg == "--service") {
            if (!value(service)) return usage("--service needs a name");
        } else if (arg == "--log") {
            if (!value(logPath)) return usage("--log needs a file");
        } else if (arg == "--script") {
            if (!value(scriptPath)) return usage("--script needs a file");
        } else if (arg == "--port") {
            // The order of the tests protects std::stoi: at most five characters, all digits,
            // reach it, so the largest is 99999, which fits an int and is then refused as above
            // 65535.
            if (!value(text) || text.empty() || text.size() > 5 ||
                text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > 65535)
                return usage("--port needs a number from 0 to 65535");
            port = std::stoi(text);
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (service.empty()) return usage("--service is required");
    if (service != "marketplace" && service != "facebook" && service != "youtube" && service != "dropbox" &&
        service != "flickr")
        return usage("unknown service " + service +
                     " (known: marketplace, facebook, youtube, dropbox, flickr)");
    // Opening for append creates a missing log and leaves the lines of an existing one alone. The
    // temporary stream closes again at once.
    if (!logPath.empty() && !std::ofstream(logPath, std::ios::app)) {
        std::cerr << "online-test-server: cannot write the log " << logPath << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }

    // The server's threads inherit the blocked signals, so only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Must come before the server is constructed, as a thread takes its mask from its creator. A
    // signal sent during start-up stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    onlinetest::Server server(service, port, logPath);
    if (server.port() <= 0) {
        std::cerr << "online-test-server: cannot listen on 127.0.0.1 port " << port << "\n";
        return 1;
    }
    std::string error;
    if (!scriptPath.empty() && !loadScript(server, scriptPath, error)) {
        std::cerr << "online-test-server: " << error << "\n";
        return 1;
    }
    // server.port() is printed rather than port, which is still 0 when no number was asked for.
    // std::endl flushes: into a pipe the line would otherwise stay in the buffer while the reader
    // waits for it.
    std::cout << "port " << server.port() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    // At once: a keep-alive connection a client still holds would keep the
    // server's workers waiting for its next request. Each log line is
    // already written and closed.
    std::_Exit(0);
}
