#pragma once
// Stand-ins for the FFmpeg program, each a shell script chosen by its path: one that lists a
// hardware encoder whose probe fails, one that exits at once, one that hangs, and a wrapper that
// notes each launch's process id and runs the real program. Header-only.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quillane::testing {

// Writes an executable script at path with the given body (after "#!/bin/sh").
inline std::string write_script(const std::filesystem::path& path, const std::string& body) {
    {
        std::ofstream out(path, std::ios::trunc);
        out << "#!/bin/sh\n" << body << "\n";
    }
    ::chmod(path.string().c_str(), 0755);
    return path.string();
}

// The listing of a build with the given encoders, as "ffmpeg -hide_banner -encoders" prints it.
inline std::string encoder_listing_body(const std::string& names) {
    std::string body = "printf 'Encoders:\\n V..... = Video\\n ------\\n'\n";
    body += "for n in " + names + "; do printf ' V....D %s            Some encoder\\n' \"$n\"; done\n";
    return body;
}

// An FFmpeg that lists encoders, answers -version, fails the probe of every encoder named in
// failing and notes each probe in "<path>.probes".
inline std::string fake_ffmpeg_lister(const std::filesystem::path& path, const std::string& listed,
                                      const std::string& failing) {
    std::string body = "case \" $* \" in\n";
    body +=
        "  *\" -version \"*) echo 'ffmpeg version 9.9-fake Copyright (c) the developers'; echo 'built with sh'; exit 0;;\n";
    body += "  *\" -encoders \"*) " + encoder_listing_body(listed) + " exit 0;;\n";
    body += "esac\n";
    body += "echo \"$*\" >> \"$0.probes\"\n";
    body += "for n in " + (failing.empty() ? std::string("none-at-all") : failing) + "; do\n";
    body += "  case \" $* \" in *\" -c:v $n \"*) echo \"Cannot load $n driver\" >&2; exit 1;; esac\n";
    body += "done\nexit 0";
    return write_script(path, body);
}

// An FFmpeg that runs the real one unless one of its arguments is in failing, when it exits at
// once with status 1 without reading its input; "*" fails every launch. Every launch appends its
// process id to "<path>.pids".
inline std::string fake_ffmpeg_failing(const std::filesystem::path& path, const std::string& failing,
                                       const std::string& real = "/usr/bin/ffmpeg") {
    std::string body = "echo $$ >> \"$0.pids\"\n";
    if (failing == "*") {
        body += "echo 'Simulated encoder failure' >&2; exit 1";
    } else {
        body += "for a in \"$@\"; do [ \"$a\" = \"" + failing +
                "\" ] && { echo \"No device for $a\" >&2; exit 1; }; done\n";
        body += "exec " + real + " \"$@\"";
    }
    return write_script(path, body);
}

// An FFmpeg that never reads its input and never ends on its own.
inline std::string fake_ffmpeg_hanging(const std::filesystem::path& path) {
    return write_script(path, "exec sleep 100000");
}

}  // namespace quillane::testing
